/*
 * Checks how language tags, a list of preferred locales and the stored choice turn into the locale
 * in use. Tags convert to locales and back, a resolver picks a supported locale for the
 * preferences, and the controller loads and saves the choice in a preference store and signals
 * changes. The controller tests keep that store in a temporary folder.
 */
#include "core/locale_controller.h"

#include "core/preference_store.h"
#include "l10n/app_localizations.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using orvel::testing::runTask;

Locale loc(const char* language, const char* region = "")
{
    return Locale(QString::fromLatin1(language), QString::fromLatin1(region));
}

TEST(LanguageNamesTest, EighteenTagsInOfferOrder)
{
    QStringList tags;
    for (const LanguageName& language : languageNames()) {
        tags.append(language.tag);
    }
    EXPECT_EQ(tags, QStringList({"en", "de", "fr", "es", "it", "pt", "nl", "pl", "sv", "cs", "ro", "tr", "fa",
                                 "fa_AF", "ar", "hi", "ur", "ps"}));
    EXPECT_EQ(languageNames().at(13).name, QStringLiteral("دری"));
    EXPECT_EQ(languageNames().at(9).name, QStringLiteral("Čeština"));
}

TEST(LocaleTagTest, TagsRoundTripAndOnlyOfferedTagsLoad)
{
    EXPECT_EQ(localeTag(loc("de")), QStringLiteral("de"));
    EXPECT_EQ(localeTag(loc("fa", "AF")), QStringLiteral("fa_AF"));
    // The script is left out of the tag, and on the next line the old code mo comes out as ro.
    EXPECT_EQ(localeTag(Locale::fromSubtags("sr", "Latn", "RS")), QStringLiteral("sr_RS"));
    EXPECT_EQ(localeTag(loc("mo")), QStringLiteral("ro"));
    for (const LanguageName& language : languageNames()) {
        const auto locale = localeFromTag(language.tag);
        ASSERT_TRUE(locale.has_value()) << language.tag.toStdString();
        EXPECT_EQ(localeTag(*locale), language.tag);
    }
    EXPECT_EQ(localeFromTag(QStringLiteral("fa_AF")), loc("fa", "AF"));
    // Matching is exact: no case folding, no hyphen for the underscore and no falling back from
    // de_AT to de, which is left to resolveAppLocale.
    for (const char* tag : {"de_AT", "DE", "", "fa-AF", "zh", "en_", "_"}) {
        EXPECT_EQ(localeFromTag(QString::fromLatin1(tag)), std::nullopt) << tag;
    }
    EXPECT_EQ(localeFromTag(std::nullopt), std::nullopt);
}

// One preference is tried by region and by language before the next is looked at, so de_AT
// followed by en gives de although en would match exactly. prs and drw are taken as fa_AF. When
// nothing matches the answer is en, even where the supported list lacks it.
TEST(ResolveAppLocaleTest, MatchesEachPreferenceCompletelyInTurn)
{
    const QList<Locale>& supported = AppLocalizations::appLocales();
    struct Case {
        QList<Locale> preferred;
        Locale expected;
    };
    const Case cases[] = {
        {{loc("prs")}, loc("fa", "AF")},
        {{loc("prs", "AF")}, loc("fa", "AF")},
        {{loc("drw")}, loc("fa", "AF")},
        {{loc("fa", "AF")}, loc("fa", "AF")},
        {{loc("fa", "IR")}, loc("fa")},
        {{loc("pt", "BR")}, loc("pt")},
        {{loc("en", "US")}, loc("en")},
        {{loc("zh"), loc("de", "AT")}, loc("de")},
        {{loc("de", "AT"), loc("en")}, loc("de")},
        {{loc("mo")}, loc("ro")},
        {{Locale::fromSubtags("ar", "Arab", "EG")}, loc("ar")},
        {{}, loc("en")},
        {{loc("ja"), loc("ko")}, loc("en")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveAppLocale(c.preferred, supported), c.expected) << localeTag(c.expected).toStdString();
    }
    // A region-less preference matches only a region-less supported locale.
    EXPECT_EQ(resolveAppLocale({loc("pt")}, {loc("pt", "BR"), loc("de")}), loc("en"));
    // The exact match wins over the language alone, even though pt stands first in the supported
    // list.
    EXPECT_EQ(resolveAppLocale({loc("pt", "BR")}, {loc("pt"), loc("pt", "BR")}), loc("pt", "BR"));
}

class LocaleControllerTest : public orvel::testing::TempDirTest {};

TEST_F(LocaleControllerTest, LoadsOnlyOfferedTags)
{
    const std::pair<const char*, std::optional<Locale>> cases[] = {
        {"fa_AF", loc("fa", "AF")}, {"de", loc("de")}, {"de_AT", std::nullopt}, {"xx", std::nullopt},
    };
    // The rounds share one folder, so each replaces the tag left by the one before.
    for (const auto& [stored, expected] : cases) {
        PreferenceStore store(tempDir.path());
        runTask(store.setString(QString::fromLatin1(LocaleController::preferenceKey), QString::fromLatin1(stored)));
        LocaleController controller(&store);
        QSignalSpy changed(&controller, &LocaleController::changed);
        runTask(controller.load());
        EXPECT_EQ(controller.locale(), expected) << stored;
        // Loading signals once even when the stored tag is refused and the locale is none.
        EXPECT_EQ(changed.count(), 1);
    }
    EXPECT_EQ(resolveAppLocale({loc("fa", "AF")}, AppLocalizations::appLocales()), loc("fa", "AF"));
}

TEST_F(LocaleControllerTest, SetLocaleWritesTheTagAndNoneRemovesIt)
{
    PreferenceStore store(tempDir.path());
    const QString key = QString::fromLatin1(LocaleController::preferenceKey);
    LocaleController controller(&store);
    QSignalSpy changed(&controller, &LocaleController::changed);

    // A new controller has no locale, so setting none changes nothing and gives no signal.
    runTask(controller.setLocale(std::nullopt));
    EXPECT_EQ(changed.count(), 0);

    runTask(controller.setLocale(loc("fa", "AF")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.getString(key), QStringLiteral("fa_AF"));

    // A marker written behind the controller's back shows that setting the same locale again
    // doesn't touch the store, as fa_AF would otherwise replace it.
    runTask(store.setString(key, QStringLiteral("marker")));
    runTask(controller.setLocale(loc("fa", "AF")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.getString(key), QStringLiteral("marker"));

    // The task is held back here to show that the locale and the signal change at once, before the
    // write is waited for.
    auto pending = controller.setLocale(std::nullopt);
    EXPECT_EQ(controller.locale(), std::nullopt);
    EXPECT_EQ(changed.count(), 2);
    runTask(std::move(pending));
    EXPECT_FALSE(store.contains(key));
}

} // namespace
} // namespace orvel
