/*
 * Checks what opening a file leads to: a viewer page inside the window, a hand-over to the
 * desktop, or a notice that refuses it. The window tests write small files, open them through the
 * shared open function or by a drop, and then read the page on top of the navigator and the
 * launcher's list of what was handed out. Pages appear through the event loop, so the tests wait
 * for a condition before they look. The viewer's menu is checked both as a plain list of entries
 * for each type and as the real popup with its icons.
 */
#include "viewer_fixture.h"

#include "core/launchable_file.h"
#include "screens/pdf/pdf_viewer_screen.h"
#include "screens/shell/desktop_shell.h"
#include "screens/viewers/legacy_format_screen.h"
#include "screens/viewers/muted_icon.h"
#include "screens/viewers/text_viewer_screen.h"
#include "screens/viewers/viewer_actions.h"
#include "screens/viewers/viewer_title_bar.h"
#include "services/platform/share_service.h"

#include "support/encoded_image.h"
#include "support/numbered_pdf.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/kit_paint.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>

using namespace orvel;
using namespace orvel::testing;

namespace document_viewer_test {
namespace {

class DocumentViewerTest : public ViewerTest {
protected:
    DesktopShell* shell() const { return app->findChild<DesktopShell*>(); }
    void expectNoticeWhole(LegacyFormatScreen* screen);

    // Drags file over the window below the menu bar and drops it there, as the desktop does.
    void dropOnWindow(const QString& file)
    {
        // sendEvent() returns only after the event has been handled, so the data on the stack
        // outlives both uses. The enter goes first as in a real drag, where a widget gets the drop
        // only after it has accepted the drag.
        QWidget* area = shell()->dropArea();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        const QPointF at(area->width() / 2.0, area->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &drop);
    }

    QString topContentClass() const
    {
        // The class name comes from Qt's meta object and includes the namespace, as in
        // "orvel::TextViewerScreen". An empty navigator gives an empty string, so a wait on it
        // simply goes on.
        QWidget* content = navigator()->top() ? navigator()->top()->content() : nullptr;
        return content ? QString::fromLatin1(content->metaObject()->className()) : QString();
    }
};

} // namespace

TEST_F(DocumentViewerTest, EachTypeOpensItsScreenThroughTheOneOpenFunction)
{
    // "\x7f" and "ELF" are written as two literals because a hex escape takes in every hex digit
    // after it, and E is one. The file "noext" has no extension to go by, so its type has to come
    // from its content.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* screen; // empty: handed to the desktop, nothing pushed
    } cases[] = {
        {"notes.txt", "hello", "orvel::TextViewerScreen"},
        {"server.log", "a\nb", "orvel::TextViewerScreen"},
        {"table.tsv", "a\tb\n1\t2", "orvel::TextViewerScreen"},
        {"data.json", "{\"a\": 1}", "orvel::TextViewerScreen"},
        {"readme.md", "# Title", "orvel::TextViewerScreen"},
        {"old.doc", "\xD0\xCF\x11\xE0", "orvel::LegacyFormatScreen"},
        {"old.xls", "\xD0\xCF\x11\xE0", "orvel::LegacyFormatScreen"},
        {"old.ppt", "\xD0\xCF\x11\xE0", "orvel::LegacyFormatScreen"},
        {"one.pdf", numberedPdf(1), "orvel::PdfViewerScreen"},
        {"photo.png", plainImage({8, 8}, Qt::darkGreen), "orvel::ImageViewerScreen"},
        {"bundle.zip", "PK\x03\x04", ""},
        {"mystery.qqq", "stuff", ""},
        {"install.sh", "#!/bin/sh\n", "orvel::LegacyFormatScreen"},
        {"app.desktop", "[Desktop Entry]\n", "orvel::LegacyFormatScreen"},
        {"tool.AppImage",
         "\x7f"
         "ELF",
         "orvel::LegacyFormatScreen"},
        {"setup.exe", "MZ", "orvel::LegacyFormatScreen"},
        {"noext",
         "\x7f"
         "ELF\x02\x01",
         "orvel::LegacyFormatScreen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a launch made by an earlier one cannot satisfy or spoil this
        // one.
        launcher.opened.clear();
        const QString file = writeFile(QString::fromLatin1(c.name), c.bytes);
        opening = openFile(QPointer<QWidget>(navigator()), file);
        // What ends the wait depends on the case: a launch where no screen is named, otherwise the
        // named class on top. A timeout is not checked here, since the expectations below then say
        // what was found.
        waitUntil(
            [&] {
                return QByteArray(c.screen).isEmpty() ? !launcher.opened.isEmpty()
                                                      : topContentClass() == QString::fromLatin1(c.screen);
            },
            5000);
        if (QByteArray(c.screen).isEmpty()) {
            // A depth of one is the start page alone, so nothing was pushed. A file handed to the
            // desktop must not be listed among the open documents either.
            EXPECT_EQ(navigator()->depth(), 1);
            EXPECT_EQ(launcher.opened, QList<QUrl>{QUrl::fromLocalFile(file)});
            EXPECT_FALSE(openDocuments().files().contains(file));
            continue;
        }
        EXPECT_EQ(topContentClass(), QString::fromLatin1(c.screen));
        EXPECT_EQ(topName(), QString::fromLatin1(documentRouteName));
        EXPECT_TRUE(launcher.opened.isEmpty());
        EXPECT_EQ(desktopCurrentFile().value(), file);
        // The page is taken off again so the next case starts at depth one, which the check for
        // files without a screen relies on.
        navigator()->pop();
        settleWindow();
    }
}

TEST_F(DocumentViewerTest, ADroppedShellScriptIsNeverRunNorHandedToAnotherApp)
{
    // Both scripts would write this file if they ran, so its absence shows that neither did.
    const QString marker = path(QStringLiteral("ran.marker"));
    const QString script = writeFile(QStringLiteral("evil.sh"), "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
    // The execute bit is set so that starting the script would really work; without it a missing
    // marker would prove little.
    QFile(script).setPermissions(QFile(script).permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    // The same without a telling name: only the execute bit gives it away.
    const QString bare = writeFile(QStringLiteral("runme"), "echo hi > '" + marker.toUtf8() + "'\n");
    QFile(bare).setPermissions(QFile(bare).permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    // Checked first by itself: the bare name with the execute bit counts as launchable, and a
    // plain file without it does not.
    EXPECT_TRUE(isLaunchableFile(bare));
    EXPECT_FALSE(isLaunchableFile(writeFile(QStringLiteral("plain"), "just words")));

    for (const QString& file : {script, bare}) {
        SCOPED_TRACE(file.toStdString());
        dropOnWindow(file);
        ASSERT_TRUE(waitUntil([&] { return topContentClass() == QStringLiteral("orvel::LegacyFormatScreen"); }, 3000));
        auto* notice = qobject_cast<LegacyFormatScreen*>(navigator()->top()->content());
        drainEvents(); // what is queued has run: no wrong launch
        EXPECT_TRUE(launcher.opened.isEmpty());
        EXPECT_FALSE(QFile::exists(marker));
        EXPECT_EQ(notice->heading(), QStringLiteral("Can’t open this file"));
        EXPECT_TRUE(notice->body().startsWith(QStringLiteral("Orvel doesn’t open programs or scripts")));
        // The title names the dropped file, so the notice of the first script could not pass for
        // that of the second.
        EXPECT_EQ(notice->titleBar()->title(), QFileInfo(file).fileName());

        // Nor is it handed to another application: the notice offers none.
        EXPECT_TRUE(notice->openButton()->isHidden());
        // The notice has to go before the next drop, or the wait for its class would be met at
        // once by the old page.
        navigator()->pop();
        settleWindow();
    }
    // Asked once more at the end, in case a script had been started and wrote its marker late.
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(DocumentViewerTest, ADocShowsTheLegacyNoticeWhoseButtonOpensItElsewhere)
{
    const QString file = writeFile(QStringLiteral("letter.doc"), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    auto* screen = open<LegacyFormatScreen>(file);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->oldExtension(), QStringLiteral(".doc"));
    EXPECT_EQ(screen->heading(), QStringLiteral("This old file format can't be shown here"));
    // A desktop's wording: the notice speaks of Orvel, not of a phone.
    EXPECT_EQ(screen->body(),
              QStringLiteral("Files in the old .doc format can't be shown in Orvel. Open it in "
                             "another app, or save it as .docx and open it again."));
    EXPECT_TRUE(screen->titleBar()->actions().isEmpty());
    // Showing the notice must hand nothing over by itself; only the press on its button does.
    EXPECT_TRUE(launcher.opened.isEmpty());
    screen->openButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !launcher.opened.isEmpty(); }, 2000));
    EXPECT_EQ(launcher.opened.first(), QUrl::fromLocalFile(file));
    expectNoticeWhole(screen);
    renderShots(QStringLiteral("viewer_legacy_doc"));
    // The longest texts of the catalogue, and a right-to-left one.
    for (const char* language : {"de", "fr", "ar"}) {
        // The language is changed before the page is opened again, so the notice is built in it
        // from the start. The pop ends the old page, which is why screen is set anew before it is
        // used.
        setLanguage(QString::fromLatin1(language));
        navigator()->pop();
        settleWindow();
        screen = open<LegacyFormatScreen>(file);
        ASSERT_NE(screen, nullptr);
        SCOPED_TRACE(language);
        expectNoticeWhole(screen);
        renderShots(QStringLiteral("viewer_legacy_doc_") + QString::fromLatin1(language));
    }
    // After the loop, screen is the page of the last language, so "ar" has to stay at the end of
    // that list.
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
}

// The icon stands above the title, and the title and the explanation get
// every line they wrap to; the button carries its open-elsewhere icon.
void DocumentViewerTest::expectNoticeWhole(LegacyFormatScreen* screen)
{
    // Sizes and positions are only final once the layout has run.
    settleWindow();
    auto* icon = screen->findChild<MutedIcon*>();
    auto* title = screen->findChild<QLabel*>(QStringLiteral("LegacyTitle"));
    auto* body = screen->findChild<QLabel*>(QStringLiteral("LegacyBody"));
    ASSERT_TRUE(icon && title && body);
    // The widgets may have different parents, so their places are brought into the screen's
    // coordinates before they are compared.
    const auto place = [screen](QWidget* w) { return QRect(w->mapTo(screen, QPoint()), w->size()); };
    EXPECT_LE(place(icon).bottom(), place(title).top());
    EXPECT_LE(place(title).bottom(), place(body).top());
    EXPECT_LE(place(body).bottom(), place(screen->openButton()).top());
    for (QLabel* label : {title, body}) {
        // heightForWidth() gives the height the wrapped text needs at the label's actual width. A
        // text needing 60 pixels in a label 40 high would lose its last lines, and fails here.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->objectName().toStdString();
        // The parent shows the label whole.
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry())) << label->objectName().toStdString();
    }
    EXPECT_FALSE(screen->openButton()->icon().isNull());
}

TEST_F(DocumentViewerTest, TheViewerMenuEntriesCarryTheirIcons)
{
    const QString file = writeFile(QStringLiteral("notes.txt"), "some notes\n");
    // A mail program takes drafts (stand-ins for xdg-email and xdg-mime): the
    // menu offers E-mail among the file's actions.
    ShareService* share = services->share();
    share->emailProgram = writeFile(QStringLiteral("helpers/xdg-email"), "#!/bin/sh\n");
    share->mimeProgram = writeFile(QStringLiteral("helpers/xdg-mime"), "#!/bin/sh\necho thunderbird.desktop\n");
    for (const QString& helper : {share->emailProgram, share->mimeProgram}) {
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto* screen = open<TextViewerScreen>(file);
    ASSERT_NE(screen, nullptr);
    // The menu opens once the platform has answered; a title bar made again
    // meanwhile (the text arriving) takes the click on its own button.
    QPointer<QWidget> more;
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The pointer turns null when the title bar is made again, and then the new button is
            // looked up and clicked. A button that is still there is not clicked a second time
            // while its menu is on the way.
            if (!more) {
                more = screen->findChild<QWidget*>(QStringLiteral("ViewerMore"));
                if (more) {
                    QTest::mouseClick(more, Qt::LeftButton);
                }
            }
            // The menu is a child of the button, so it is searched for there and is lost together
            // with a replaced button.
            menu = more ? more->findChild<QMenu*>(QStringLiteral("ViewerMenu")) : nullptr;
            return menu != nullptr;
        },
        8000));
    ASSERT_FALSE(menu->actions().isEmpty());
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << action->text();
    }
    // A text file offers neither printing nor conversion, so E-mail leads and opening elsewhere
    // comes last.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Email"), QStringLiteral("Open in another app")}));
    for (QAction* action : menu->actions()) {
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }
    // The popup closes when the window settles, so it is taken as it stands.
    const QImage picture = menu->grab().toImage();
    // A picture is only written when the folder is named in the environment; an ordinary run
    // leaves none behind.
    if (const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        picture.save(QDir(folder).filePath(QStringLiteral("viewer_menu.png")));
    }
    menu->close();
}

// In a right-to-left window the arrow of "Open in another app" points the
// way the menu reads.
TEST_F(DocumentViewerTest, TheOpenElsewhereArrowPointsTheWayARightToLeftMenuReads)
{
    // Set before the file is opened, so the viewer and its menu are built right to left.
    setLanguage(QStringLiteral("ar"));
    const QString file = writeFile(QStringLiteral("notes.txt"), "some notes\n");
    auto* screen = open<TextViewerScreen>(file);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    QWidget* more = screen->findChild<QWidget*>(QStringLiteral("ViewerMore"));
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more, Qt::LeftButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = more->findChild<QMenu*>(QStringLiteral("ViewerMenu"))); }, 2000));
    QAction* elsewhere = nullptr;
    for (QAction* action : menu->actions()) {
        // The entry is found by the value stored in the action, as its text is in Arabic here.
        if (action->data().toInt() == int(ViewerMenuEntry::openExternally)) {
            elsewhere = action;
        }
    }
    ASSERT_NE(elsewhere, nullptr);
    // The reference icon is drawn in the same colour and size as the one in the menu, so the
    // direction is what differs between them.
    const QColor ink = kit::roles(more).body;
    const QImage shown = elsewhere->icon().pixmap(18).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage leftToRight =
        flowIcon(KitIcon::openInNew, ink, 18, false).pixmap(18).toImage().convertToFormat(QImage::Format_ARGB32);
    // The arrow stands in the top corner the line reads towards: more ink in
    // the top right quarter left to right, in the top left one here.
    const auto topInk = [](const QImage& image, bool left) {
        // Adds up opacity instead of counting pixels, so the soft edges of the drawing weigh in by
        // their share and the colour plays no part.
        int ink = 0;
        for (int y = 0; y < image.height() / 2; ++y) {
            for (int x = 0; x < image.width() / 2; ++x) {
                // For the right half the column is mirrored: in an image 18 wide, x from 0 to 8
                // reads columns 17 down to 9. The two halves never share a column.
                ink += qAlpha(image.pixel(left ? x : image.width() - 1 - x, y));
            }
        }
        return ink;
    };
    // The known left-to-right icon is measured first, which shows that the measure can tell the
    // sides apart. The menu's icon must then lean the other way.
    EXPECT_GT(topInk(leftToRight, false), topInk(leftToRight, true));
    EXPECT_GT(topInk(shown, true), topInk(shown, false));
    menu->close();
}

// Needs no window: the entries follow from file name, type and whether mail can be composed.
TEST(ViewerMenuEntriesTest, PrintAndConversionFollowTheType)
{
    using E = ViewerMenuEntry;
    const struct {
        const char* file;
        DocumentType type;
        QList<E> entries;
    } cases[] = {
        {"a.odt", DocumentType::odt, {E::openExternally}},
        {"a.ods", DocumentType::ods, {E::openExternally}},
        {"a.odp", DocumentType::odp, {E::openExternally}},
        {"a.rtf", DocumentType::rtf, {E::openExternally}},
        {"a.txt", DocumentType::text, {E::openExternally}},
        {"a.docx", DocumentType::docx, {E::print, E::convertToPdf, E::openExternally}},
        {"a.xlsx", DocumentType::xlsx, {E::print, E::convertToPdf, E::openExternally}},
        {"a.pptx", DocumentType::pptx, {E::print, E::convertToPdf, E::openExternally}},
        {"a.pdf", DocumentType::pdf, {E::print, E::openExternally}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(viewerMenuEntries(QString::fromLatin1(c.file), c.type), c.entries);
        // Where mail can be composed, E-mail follows Print (or leads).
        QList<E> withEmail = c.entries;
        // For a docx the list starts with print, so E-mail goes in at index 1: print, E-mail,
        // convert, open elsewhere. For a txt it goes in at 0, before open elsewhere.
        withEmail.insert(withEmail.startsWith(E::print) ? 1 : 0, E::email);
        EXPECT_EQ(viewerMenuEntries(QString::fromLatin1(c.file), c.type, true), withEmail);
    }
}

TEST_F(DocumentViewerTest, ReplacingLeavesOneViewerPage)
{
    const QString file = writeFile(QStringLiteral("edited.txt"), "first");
    auto* first = open<TextViewerScreen>(file);
    ASSERT_NE(first, nullptr);
    // Taken with the first viewer already open, so an unchanged depth later means its page was
    // replaced and not covered by another.
    const int depth = navigator()->depth();
    QCoro::Task<void> again = openInViewer(first, file, true);
    // Both pages have the same class, so the wait looks for a different object on top and not for
    // a class name.
    waitUntil([&] { return navigator()->top()->content() != first; }, 5000);
    EXPECT_EQ(navigator()->depth(), depth);
    auto* fresh = qobject_cast<TextViewerScreen*>(navigator()->top()->content());
    ASSERT_NE(fresh, nullptr);
    // The old pointer is only compared here and not followed, since the page it belonged to has
    // been replaced.
    EXPECT_NE(static_cast<QWidget*>(fresh), static_cast<QWidget*>(first));
}

} // namespace document_viewer_test

