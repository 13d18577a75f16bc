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

QString folderText()
{
    return QCoreApplication::translate("QAbstractFileIconProvider", "Folder");
}

// The toolkit's buttons and dialogs follow the language on screen, from Qt's
// catalogue or, where Qt has none or lacks a text, Orvel's own; a switch
// leaves nothing of the language before.
TEST(ToolkitTranslations, FollowTheLanguageAndLeaveNothingBehindOnASwitch)
{
    struct Case {
        Locale locale;
        QString cancel; // empty: no translation, the text stays English
        QString folder;
    } cases[] = {
        {Locale("de"), "Abbrechen", "Ordner"},
        {Locale("fr"), "Annuler", "Dossier"},
        {Locale("tr"), "İptal", "Klasör"},
        {Locale("fa", "AF"), "انصراف", "پوشه"},
        {Locale("ar"), "ألغِ", "مجلد"},
        {Locale("hi"), "रद्द करें", "फ़ोल्डर"},
        {Locale("en"), {}, {}},
        {Locale("ur"), "منسوخ کریں", "فولڈر"},
        {Locale("ps"), "لغوه کول", "فولډر"},
        {Locale("ro"), "Anulează", "Dosar"},
        {Locale("sv"), "Avbryt", "Mapp"},
        {Locale("pt"), "Cancelar", "Pasta"},
        {Locale("es"), "Cancelar", "Carpeta"},
    };
    ToolkitTranslations texts;
    for (const Case& c : cases) {
        const bool found = texts.use(c.locale);
        EXPECT_EQ(found, !c.cancel.isEmpty()) << c.locale.toString().toStdString();
        EXPECT_EQ(cancelText(), c.cancel.isEmpty() ? QStringLiteral("Cancel") : c.cancel)
            << c.locale.toString().toStdString();
        EXPECT_EQ(folderText(), c.folder.isEmpty() ? QStringLiteral("Folder") : c.folder)
            << c.locale.toString().toStdString();
    }
    // European Portuguese words, not Brazil's from Qt's catalogue.
    texts.use(Locale("pt"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Save"), "&Guardar");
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
        texts.use(Locale("en"));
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
