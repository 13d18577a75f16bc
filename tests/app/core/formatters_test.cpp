/*
 * Checks the texts that sizes, dates and ages turn into. The date formatters follow a process-wide
 * language, which a guard object sets for one scope, while the short ages take their catalogue as
 * an argument. Relative texts are given their present time too, so results don't depend on the day
 * of the run. Times are local, and one test switches the process's time zone and puts it back.
 */
#include "core/formatters.h"

#include "core/current_l10n.h"

#include "support/catalogue_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace orvel {
namespace {

// Puts a catalogue on screen for one test and restores English after it.
struct OnScreen {
    // The catalogue stays current until the guard is destroyed, so the guard must be a named
    // variable; a temporary would put English back before the next line.
    explicit OnScreen(std::shared_ptr<const AppLocalizations> l10n) { trackAppLocale(std::move(l10n)); }
    ~OnScreen() { trackAppLocale(std::shared_ptr<const AppLocalizations>()); }
};

QDateTime at(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    // No time zone is given, so the time is local, which the clock change test relies on.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// The unit and the number of decimals come from the exact value, and rounding follows. 10230 bytes
// are 9.99 KB, below 10, so one decimal is kept and the text is 10.0 KB, while 10240 gives 10 KB.
// 1048524 bytes are 1023.95 KB and stay in KB as 1024. GB is the last unit, and a negative count
// stays in plain bytes.
TEST(FormatBytesTest, PicksTheUnitBeforeRounding)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {10230, "10.0 KB"},
        {10240, "10 KB"},
        {1048524, "1024 KB"},
        {1048576, "1.00 MB"},
        {10485760, "10.0 MB"},
        {1073741824, "1.00 GB"},
        {5LL * 1024 * 1024 * 1024 * 1024, "5120.00 GB"},
        {-5, "-5 B"},
        {std::numeric_limits<qint64>::min(), "-9223372036854775808 B"},
        {std::numeric_limits<qint64>::max(), "8589934592.00 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(formatBytes(bytes), QString::fromLatin1(text)) << bytes;
    }
}

TEST(FormatBytesTest, SameInEveryLanguage)
{
    OnScreen german(catalogueIn("de"));
    EXPECT_EQ(formatBytes(1536), QStringLiteral("1.5 KB"));
}

// The full tag is tried first, then its language, then English: de_XX isn't known and gives de, zz
// has no known language either.
TEST(DateLocaleTest, FallsBackToLanguageThenEnglish)
{
    EXPECT_EQ(dateLocale(QStringLiteral("fa_AF")), QStringLiteral("fa_AF"));
    EXPECT_EQ(dateLocale(QStringLiteral("pt")), QStringLiteral("pt"));
    EXPECT_EQ(dateLocale(QStringLiteral("de_XX")), QStringLiteral("de"));
    EXPECT_EQ(dateLocale(QStringLiteral("zz")), QStringLiteral("en"));
    EXPECT_EQ(dateLocale(QString()), QStringLiteral("en"));
}

TEST(FormatDateTimeTest, EnglishUsesTheFixedPatternOthersTheirOwn)
{
    const QDateTime time = at(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(formatDateTime(time), QStringLiteral("2024-03-05 14:07"));
    EXPECT_EQ(formatDay(time), QStringLiteral("Mar 5, 2024"));
    {
        OnScreen german(catalogueIn("de"));
        EXPECT_EQ(formatDateTime(time), QStringLiteral("5.3.2024 14:07"));
        EXPECT_EQ(formatDay(time), QStringLiteral("5. März 2024"));
    }
    {
        // Right-to-left, native digits, Gregorian calendar.
        OnScreen arabic(catalogueIn("ar"));
        EXPECT_EQ(formatDateTime(time), QStringLiteral("٥\u200F/٣\u200F/٢٠٢٤ ١٤:٠٧"));
        EXPECT_EQ(formatDay(time), QStringLiteral("٥ مارس ٢٠٢٤"));
    }
    {
        OnScreen dari(catalogueIn("fa", "AF"));
        EXPECT_EQ(formatDay(time), QStringLiteral("مارچ ۵, ۲۰۲۴"));
    }
}

// Future times count as just now, even 30 days ahead. Elapsed time is cut down, so 14 hours 59
// minutes give 14 h. Hours apply only within the same date; beyond that calendar dates are
// counted, which makes 47 hours, from 16:00 on the 18th, 2 days. Day seven switches to a date, and
// the year appears only when it differs.
TEST(FormatRelativeDateTest, EnglishSteps)
{
    const QDateTime now = at(2024, 3, 20, 15, 0);
    const std::pair<QDateTime, const char*> cases[] = {
        {now.addSecs(-30), "Just now"},
        {now.addSecs(3600), "Just now"},
        {now.addDays(30), "Just now"},
        {now.addSecs(-60), "1 min ago"},
        {now.addSecs(-59 * 60), "59 min ago"},
        {now.addSecs(-61 * 60), "1 h ago"},
        {at(2024, 3, 20, 0, 1), "14 h ago"},
        {at(2024, 3, 19, 23, 0), "Yesterday"},
        {at(2024, 3, 18, 16, 0), "2 days ago"},
        {at(2024, 3, 14, 9, 0), "6 days ago"},
        {at(2024, 3, 13, 22, 0), "13 Mar"},
        {at(2024, 1, 5, 9, 0), "5 Jan"},
        {at(2023, 12, 30, 9, 0), "30 Dec 2023"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(formatRelativeDate(time, now), QString::fromUtf8(text)) << time.toString(Qt::ISODate).toStdString();
    }
}

// Twenty minutes across midnight stay minutes. After 80 minutes the minute step is over, and as
// the date has changed the answer is Yesterday, not an hour.
TEST(FormatRelativeDateTest, MinutesWinOverCalendarDays)
{
    const QDateTime lateYesterday = at(2024, 3, 19, 23, 50);
    EXPECT_EQ(formatRelativeDate(lateYesterday, at(2024, 3, 20, 0, 10)), QStringLiteral("20 min ago"));
    EXPECT_EQ(formatRelativeDate(lateYesterday, at(2024, 3, 20, 1, 10)), QStringLiteral("Yesterday"));
}

TEST(FormatRelativeDateTest, OtherLanguagesUseTheirCatalogueAndDates)
{
    OnScreen persian(catalogueIn("fa"));
    const QDateTime now = at(2024, 3, 20, 15, 0);
    EXPECT_EQ(formatRelativeDate(at(2024, 3, 19, 9, 0), now), currentL10n()->coreDateYesterday());
    EXPECT_EQ(formatRelativeDate(at(2024, 3, 17, 9, 0), now), currentL10n()->coreDateDaysAgo(3));
    EXPECT_EQ(formatRelativeDate(at(2024, 3, 5, 9, 0), now), QStringLiteral("۵ مارس"));
    EXPECT_EQ(formatRelativeDate(at(2023, 3, 5, 9, 0), now), QStringLiteral("۵ مارس ۲۰۲۳"));
}

// Two to six days back give the weekday, so the 14th, six days before Wednesday the 20th, is THU.
// The 13th has the same weekday as today, and there a date takes over.
TEST(ShortAgoTest, EnglishSteps)
{
    const auto english = catalogueIn("en");
    const QDateTime now = at(2024, 3, 20, 15, 0); // a Wednesday
    const std::pair<QDateTime, const char*> cases[] = {
        {now.addSecs(-30), "NOW"},
        {now.addSecs(120), "NOW"},
        {now.addDays(400), "NOW"},
        {now.addSecs(-60), "1M"},
        {now.addSecs(-59 * 60), "59M"},
        {now.addSecs(-61 * 60), "1H"},
        {at(2024, 3, 20, 0, 1), "14H"},
        {at(2024, 3, 19, 23, 0), "YDAY"},
        {at(2024, 3, 19, 0, 0), "YDAY"},
        {at(2024, 3, 18, 9, 0), "MON"},
        {at(2024, 3, 14, 9, 0), "THU"},
        {at(2024, 3, 13, 22, 0), "13 MAR"},
        {at(2024, 1, 5, 9, 0), "5 JAN"},
        // Another year still shows no year.
        {at(2023, 12, 5, 9, 0), "5 DEC"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(shortAgo(*english, time, now), QString::fromUtf8(text)) << time.toString(Qt::ISODate).toStdString();
    }
    // Minutes win over calendar days, as in formatRelativeDate.
    EXPECT_EQ(shortAgo(*english, at(2024, 3, 19, 23, 50), at(2024, 3, 20, 0, 10)), QStringLiteral("20M"));
}

// The texts are the given catalogue's, whatever language is on screen.
TEST(ShortAgoTest, TheGivenCataloguesWords)
{
    const QDateTime now = at(2024, 3, 20, 15, 0);
    for (const char* code : {"de", "ar"}) {
        const auto l10n = catalogueIn(code);
        SCOPED_TRACE(code);
        EXPECT_EQ(shortAgo(*l10n, now.addSecs(-10), now), l10n->appAgeNow());
        EXPECT_EQ(shortAgo(*l10n, now.addSecs(-5 * 60), now), l10n->homeAgoMinutes(5));
        EXPECT_EQ(shortAgo(*l10n, now.addSecs(-3 * 3600), now), l10n->homeAgoHours(3));
        EXPECT_EQ(shortAgo(*l10n, at(2024, 3, 19, 9, 0), now), l10n->homeAgoYesterday());
        EXPECT_EQ(shortAgo(*l10n, at(2024, 3, 18, 9, 0), now), l10n->homeDayMon());
        EXPECT_EQ(shortAgo(*l10n, at(2024, 3, 5, 9, 0), now), l10n->homeShortDate(5, l10n->homeMonthMar()));
        // Shows that the catalogue really is translated; if it fell back to English, the
        // comparisons above would still hold.
        EXPECT_NE(shortAgo(*l10n, at(2024, 3, 18, 9, 0), now), QStringLiteral("MON"));
    }
    EXPECT_EQ(shortAgo(*catalogueIn("de"), at(2024, 3, 5, 9, 0), at(2024, 3, 20, 15, 0)), QStringLiteral("5 MÄR"));
}

// Where the clocks change, local midnight to midnight is 23 or 25 hours; a
// day is still a day.
TEST(FormatRelativeDateTest, CalendarDaysAcrossAClockChange)
{
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library has to reread TZ after each change, or local times could keep the earlier
    // zone.
    tzset();
    const QDateTime now = at(2024, 3, 31, 12, 0); // summer time began at 02:00
    // Berlin is two hours ahead of UTC in summer, so 7200 seconds show that the zone was loaded.
    const bool zoneKnown = now.offsetFromUtc() == 7200;
    if (zoneKnown) {
        EXPECT_EQ(formatRelativeDate(at(2024, 3, 30, 9, 0), now), QStringLiteral("Yesterday"));
        // Seven calendar days, though only 6 days and 23 hours from midnight to midnight.
        EXPECT_EQ(formatRelativeDate(at(2024, 3, 24, 23, 0), now), QStringLiteral("24 Mar"));
        EXPECT_EQ(shortAgo(*catalogueIn("en"), at(2024, 3, 24, 23, 0), now), QStringLiteral("24 MAR"));
        EXPECT_EQ(shortAgo(*catalogueIn("en"), at(2024, 3, 25, 9, 0), now), QStringLiteral("MON"));
    }
    // A null value means TZ was not set, so it is removed again instead of being set to empty
    // text. The checks above are EXPECTs, which don't leave the test, so this is reached even when
    // one fails.
    if (saved.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", saved);
    }
    tzset();
    // Skipping returns from the test, so it has to wait until TZ is restored.
    if (!zoneKnown) {
        GTEST_SKIP() << "no time zone data for Europe/Berlin";
    }
}

} // namespace
} // namespace orvel
