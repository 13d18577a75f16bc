#include "l10n/toolkit_translations.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace orvel {
namespace {

QString cancelText()
{
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

// The toolkit's buttons and dialogs follow the language on screen where Qt
// translates it, and a switch leaves nothing of the language before.
TEST(ToolkitTranslations, FollowTheLanguageAndLeaveNothingBehindOnASwitch)
{
    struct Case {
        Locale locale;
        QString cancel; // empty: Qt has no translation, the text stays English
    } cases[] = {
        {Locale("de"), "Abbrechen"}, {Locale("fr"), "Annuler"}, {Locale("tr"), "İptal"}, {Locale("fa", "AF"), "انصراف"},
        {Locale("ar"), "ألغِ"},       {Locale("hi"), {}},        {Locale("en"), {}},      {Locale("ur"), {}},
        {Locale("es"), "Cancelar"},
    };
    ToolkitTranslations texts;
    for (const Case& c : cases) {
        const bool found = texts.use(c.locale);
        EXPECT_EQ(found, !c.cancel.isEmpty()) << c.locale.toString().toStdString();
        EXPECT_EQ(cancelText(), c.cancel.isEmpty() ? QStringLiteral("Cancel") : c.cancel)
            << c.locale.toString().toStdString();
    }
}

TEST(ToolkitTranslations, AreRemovedWithTheirHolder)
{
    {
        ToolkitTranslations texts;
        ASSERT_TRUE(texts.use(Locale("de")));
        ASSERT_EQ(cancelText(), "Abbrechen");
    }
    EXPECT_EQ(cancelText(), "Cancel");
}

} // namespace
} // namespace orvel
