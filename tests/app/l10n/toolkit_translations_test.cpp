#include "l10n/toolkit_translations.h"

#include <QCoreApplication>
#include <QEvent>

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

// Counts the language changes that reach the application object.
class LanguageChanges : public QObject {
public:
    int seen = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        seen += watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange;
        return false;
    }
};

// The window announces a switch itself; Qt's own announcement of each
// catalogue put in or taken out would rebuild every screen a second time.
TEST(ToolkitTranslations, AnnounceNoLanguageChangeOfTheirOwn)
{
    LanguageChanges changes;
    QCoreApplication::instance()->installEventFilter(&changes);
    {
        ToolkitTranslations texts;
        ASSERT_TRUE(texts.use(Locale("de")));
        ASSERT_TRUE(texts.use(Locale("fr")));
        texts.use(Locale("hi"));
        QCoreApplication::processEvents();
        EXPECT_EQ(changes.seen, 0);
        // Anyone else's change still goes through.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
        EXPECT_EQ(changes.seen, 1);
    }
    QCoreApplication::instance()->removeEventFilter(&changes);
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
