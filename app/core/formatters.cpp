/*
 * Writes byte counts, dates and ages as display text. Date texts first narrow the catalogue's
 * locale to one ICU has data for, then use either a given pattern or ICU's best pattern for a
 * skeleton to format the local wall-clock time. Patterns and formatters sit in process-wide caches
 * that are touched only while icuMutex is held. The ICU helpers return an empty optional on
 * failure, and the public functions then build a fixed form themselves. Relative ages come from
 * ageOf, which mixes elapsed time with calendar days, so the order in which its numbers are tested
 * decides the wording.
 */
#include "core/formatters.h"

#include "core/current_l10n.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QLocale>
#include <QSet>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvel {

namespace {

constexpr qint64 microsPerMinute = 60'000'000;
constexpr qint64 microsPerHour = 3'600'000'000;

QString fixed(double value, int places) { return QString::number(value, 'f', places); }

// Both types hold UTF-16 code units, so the buffer can be read as QChar without conversion. The
// QString makes its own copy and does not depend on text afterwards.
QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString languagePart(const QString& localeName)
{
    const qsizetype split = localeName.indexOf(u'_');
    return split < 0 ? localeName : localeName.left(split);
}

// Built on first use; the initialisation of a function-local static is thread-safe, so callers
// need no lock. dateLocale compares against the names as ICU spells them, with "_" before the
// region.
const QSet<QString>& localesWithDateData()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        int32_t count = 0;
        const icu::Locale* locales = icu::DateFormat::getAvailableLocales(count);
        for (int32_t i = 0; locales != nullptr && i < count; ++i) {
            set.insert(QString::fromLatin1(locales[i].getName()));
        }
        return set;
    }();
    return names;
}

// The Gregorian calendar always: ICU would pick the Persian calendar for fa,
// and dates elsewhere in the application (file names, records) are Gregorian.
icu::Locale icuLocale(const QString& name)
{
    return icu::Locale::createFromName((name + QStringLiteral("@calendar=gregorian")).toLatin1().constData());
}

// The local wall-clock time as ICU's time value in GMT, so that ICU shows
// exactly the fields Qt considers local, whatever ICU's own zone data says.
UDate wallClock(const QDateTime& time)
{
    // The clock fields are carried over and only the zone label changes: 14:07 local at UTC+2 goes
    // to ICU as 14:07 GMT, not 12:07. cachedFormat sets its formatters to GMT to match; changing
    // one side alone would shift the displayed time.
    const QDateTime local = time.toLocalTime();
    return static_cast<UDate>(QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch());
}

// Building ICU formatters reads locale data and costs far more than
// formatting, and file lists format many dates: formatters and best patterns
// are kept per locale for the process. ICU formatters are not safe for
// concurrent use, so one lock guards both caches and the formatting itself.
std::mutex& icuMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The caller must hold icuMutex for the lookup and for as long as it uses the result. The map owns
// the formatter and drops no entry, so the pointer stays valid. Null means ICU could not build
// one, and that failure is remembered rather than tried again.
const icu::SimpleDateFormat* cachedFormat(const icu::UnicodeString& pattern, const QString& locale)
{
    static std::map<std::pair<QString, QString>, std::unique_ptr<icu::SimpleDateFormat>> cache;
    const auto key = std::make_pair(locale, fromIcu(pattern));
    auto it = cache.find(key);
    if (it == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale(locale), status);
        if (U_FAILURE(status)) {
            format.reset();
        } else {
            // adoptTimeZone takes ownership of the new zone, so it must not be deleted here.
            format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"GMT")));
        }
        it = cache.emplace(key, std::move(format)).first;
    }
    return it->second.get();
}

// Call with icuMutex held. A skeleton such as yMd names only the wanted fields; ICU decides their
// order and separators for the locale. An empty result is cached as well.
std::optional<icu::UnicodeString> cachedBestPattern(const QString& locale, const char16_t* skeleton)
{
    static std::map<std::pair<QString, QString>, std::optional<icu::UnicodeString>> cache;
    const auto key = std::make_pair(locale, QString::fromUtf16(skeleton));
    auto it = cache.find(key);
    if (it == cache.end()) {
        std::optional<icu::UnicodeString> pattern;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icuLocale(locale), status));
        if (U_SUCCESS(status) && generator) {
            icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString(skeleton), status);
            if (U_SUCCESS(status) && !best.isEmpty()) {
                pattern = best;
            }
        }
        it = cache.emplace(key, pattern).first;
    }
    return it->second;
}

// Expects icuMutex to be held already. std::mutex is not recursive, so formatWithSkeleton, which
// also needs the lock for its pattern lookup, must call this and not formatWithPattern, which
// would lock a second time.
std::optional<QString> formatLocked(const QDateTime& time, const icu::UnicodeString& pattern, const QString& locale)
{
    const icu::SimpleDateFormat* format = cachedFormat(pattern, locale);
    if (format == nullptr) {
        return std::nullopt;
    }
    icu::UnicodeString out;
    format->format(wallClock(time), out);
    if (out.isBogus() || out.isEmpty()) {
        return std::nullopt;
    }
    return fromIcu(out);
}

std::optional<QString> formatWithPattern(const QDateTime& time, const icu::UnicodeString& pattern,
                                         const QString& locale)
{
    std::lock_guard lock(icuMutex());
    return formatLocked(time, pattern, locale);
}

std::optional<QString> formatWithSkeleton(const QDateTime& time, const char16_t* skeleton, const QString& locale)
{
    std::lock_guard lock(icuMutex());
    const auto pattern = cachedBestPattern(locale, skeleton);
    return pattern ? formatLocked(time, *pattern, locale) : std::nullopt;
}

// The standard text form of the local time, "2024-03-05 14:07:09.000".
QString standardForm(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

struct Age {
    qint64 minutes = 0;
    qint64 hours = 0;
    qint64 days = 0;
};

// Division truncates toward zero: 90 seconds are 90,000,000 microseconds and give 1 minute, and 59
// minutes give 0 hours. A future time gives zero or negative minutes, which callers catch first
// with their test for less than 1. Days can run ahead of the hours: from 23:00 to 01:00 is 2 hours
// but 1 day.
Age ageOf(const QDateTime& time, const QDateTime& now)
{
    const QDateTime current = now.isValid() ? now.toLocalTime() : QDateTime::currentDateTime();
    const qint64 micros = time.msecsTo(current) * 1000;
    // Calendar days, counted on the calendar: midnight to midnight is not
    // always 24 hours where the clocks change.
    return Age{micros / microsPerMinute, micros / microsPerHour, time.toLocalTime().date().daysTo(current.date())};
}

} // namespace

// The number of decimals, like the unit, is picked before rounding: 10,189 bytes are 9.9502 KB,
// take one decimal and come out as "10.0 KB", while 10,240 bytes give "10 KB".
QString formatBytes(qint64 bytes)
{
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    const double kb = static_cast<double>(bytes) / 1024.0;
    if (kb < 1024) {
        return fixed(kb, kb < 10 ? 1 : 0) + QStringLiteral(" KB");
    }
    const double mb = kb / 1024.0;
    if (mb < 1024) {
        return fixed(mb, mb < 10 ? 2 : 1) + QStringLiteral(" MB");
    }
    return fixed(mb / 1024.0, 2) + QStringLiteral(" GB");
}

QString dateLocale(const QString& localeName)
{
    const QSet<QString>& known = localesWithDateData();
    if (known.contains(localeName)) {
        return localeName;
    }
    const QString language = languagePart(localeName);
    if (known.contains(language)) {
        return language;
    }
    return QStringLiteral("en");
}

QString formatDateTime(const QDateTime& time)
{
    const QString localeName = currentL10n()->localeCode();
    const QDateTime local = time.toLocalTime();
    if (languagePart(localeName) == u"en") {
        return QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    const QString locale = dateLocale(localeName);
    const auto date = formatWithSkeleton(local, u"yMd", locale);
    const auto clock = formatWithSkeleton(local, u"Hm", locale);
    // Both halves must succeed, so a text never joins a locale's date to the fixed form's time.
    // left(16) cuts the standard form after the minutes: "2024-03-05 14:07".
    if (date && clock) {
        return *date + QLatin1Char(' ') + *clock;
    }
    return standardForm(local).left(16);
}

QString formatDay(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    if (const auto text = formatWithSkeleton(local, u"yMMMd", dateLocale(currentL10n()->localeCode()))) {
        return *text;
    }
    return standardForm(local).left(10);
}

QString formatRelativeDate(const QDateTime& time, const QDateTime& now)
{
    const auto l10n = currentL10n();
    const Age age = ageOf(time, now);
    if (age.minutes < 1) {
        return l10n->coreDateJustNow();
    }
    // Tested before the calendar days, so 23:50 seen at 00:20 reads as 30 minutes ago rather than
    // yesterday.
    if (age.hours < 1) {
        return l10n->coreDateMinAgo(static_cast<int>(age.minutes));
    }
    if (age.days == 0) {
        return l10n->coreDateHoursAgo(static_cast<int>(age.hours));
    }
    if (age.days == 1) {
        return l10n->coreDateYesterday();
    }
    if (age.days < 7) {
        return l10n->coreDateDaysAgo(static_cast<int>(age.days));
    }
    const QDateTime local = time.toLocalTime();
    const QDateTime current = now.isValid() ? now.toLocalTime() : QDateTime::currentDateTime();
    const bool otherYear = local.date().year() != current.date().year();
    // A literal pattern, not a skeleton: the day stands before the month whatever the locale,
    // unlike in formatDay, where ICU picks the order.
    const icu::UnicodeString pattern(otherYear ? u"d MMM y" : u"d MMM");
    if (const auto text = formatWithPattern(local, pattern, dateLocale(l10n->localeCode()))) {
        return *text;
    }
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QString text = QString::number(local.date().day()) + QLatin1Char(' ')
                   + QString::fromLatin1(months[local.date().month() - 1]);
    if (otherYear) {
        text += QLatin1Char(' ') + QString::number(local.date().year());
    }
    return text;
}

QString shortWeekday(const AppLocalizations& l10n, int dayOfWeek)
{
    switch (dayOfWeek) {
    case 1:
        return l10n.homeDayMon();
    case 2:
        return l10n.homeDayTue();
    case 3:
        return l10n.homeDayWed();
    case 4:
        return l10n.homeDayThu();
    case 5:
        return l10n.homeDayFri();
    case 6:
        return l10n.homeDaySat();
    // Takes 7 and also any number outside 1 to 7.
    default:
        return l10n.homeDaySun();
    }
}

QString shortMonth(const AppLocalizations& l10n, int month)
{
    switch (month) {
    case 1:
        return l10n.homeMonthJan();
    case 2:
        return l10n.homeMonthFeb();
    case 3:
        return l10n.homeMonthMar();
    case 4:
        return l10n.homeMonthApr();
    case 5:
        return l10n.homeMonthMay();
    case 6:
        return l10n.homeMonthJun();
    case 7:
        return l10n.homeMonthJul();
    case 8:
        return l10n.homeMonthAug();
    case 9:
        return l10n.homeMonthSep();
    case 10:
        return l10n.homeMonthOct();
    case 11:
        return l10n.homeMonthNov();
    default:
        return l10n.homeMonthDec();
    }
}

// Tests the age in the same order as formatRelativeDate but words it from the catalogue passed in,
// not from currentL10n.
QString shortAgo(const AppLocalizations& l10n, const QDateTime& time, const QDateTime& now)
{
    const Age age = ageOf(time, now);
    if (age.minutes < 1) {
        return l10n.appAgeNow();
    }
    if (age.hours < 1) {
        return l10n.homeAgoMinutes(static_cast<int>(age.minutes));
    }
    if (age.days == 0) {
        return l10n.homeAgoHours(static_cast<int>(age.hours));
    }
    if (age.days == 1) {
        return l10n.homeAgoYesterday();
    }
    const QDate date = time.toLocalTime().date();
    // Stopping at six days keeps the weekday unambiguous, since seven days back has the same
    // weekday as today.
    if (age.days < 7) {
        return shortWeekday(l10n, date.dayOfWeek());
    }
    return l10n.homeShortDate(date.day(), shortMonth(l10n, date.month()));
}

} // namespace orvel
