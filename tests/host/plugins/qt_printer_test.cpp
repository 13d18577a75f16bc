/*
 * Prints small coloured pages through the printer plugin into a PDF and checks the outcome, the
 * pages asked for and the file. The fixture names the printer library and supplies the page
 * source: print() opens a dialog, accepting it makes the plugin ask for one page after another,
 * and the outcome arrives through a callback. Cancelling and a page that cannot be drawn are
 * covered too. The test of a missing library needs a process of its own, as a library that has
 * been loaded would spoil it.
 */
#include "plugins/qt_printer.h"

#include "support/fresh_process.h"
#include "support/loaded_libraries.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "visible_dialog.h"

#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::host;

namespace {

QPrintDialog* openPrintDialog()
{
    return orvel::testing::visibleDialog<QPrintDialog>();
}

// Counts the page objects by their type entry. The last part of the pattern keeps out "/Type
// /Pages", the node that groups them, so three pages give 3 and not 4. Reading as Latin-1 turns
// each byte into one character, so binary parts do no harm. A file that cannot be opened gives -1,
// which no page count can equal.
int pagesIn(const QString& pdf)
{
    QFile f(pdf);
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QString text = QString::fromLatin1(f.readAll());
    return int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

class QtPrinterTest : public orvel::testing::TempDirTest {
protected:
    static void SetUpTestSuite()
    {
        // A fresh process is left without a path, because the test that runs there names a missing
        // library itself.
        if (!orvel::testing::inFreshProcess()) {
            setPrinterLibrary(QStringLiteral(ORVEL_BUILD_DIR "/data/printer.so"));
        }
    }

    // Pages drawn as flat colours, answered on a later event-loop turn as the
    // application's renderer does.
    PrintPlugin::PageSource colours(QList<int>* asked, int failAt = -1)
    {
        // The list is written through a pointer at each request, so it must outlive the job. Pages
        // count from 0.
        return [asked, failAt](int page, int widthPx, std::function<void(QImage)> done) {
            asked->append(page);
            EXPECT_GT(widthPx, 100);
            EXPECT_LE(widthPx, 2600);
            QTimer::singleShot(0, [page, failAt, done] {
                // An empty image is how the source says that a page cannot be drawn.
                if (page == failAt) {
                    done(QImage());
                    return;
                }
                QImage image(200, 280, QImage::Format_RGB32);
                // Gives neighbouring pages different hues: 0, 60 and 120 for the first three.
                image.fill(QColor::fromHsv(page * 60 % 360, 200, 200));
                done(image);
            });
        };
    }
};

TEST_F(QtPrinterTest, AcceptedDialogPrintsEveryPageInOrderIntoThePdf)
{
    QWidget window;
    QtPrinter printer(&window);
    printer.outputFile = path("out.pdf");
    QList<int> asked;
    std::optional<PrintPlugin::Outcome> outcome;
    printer.print("report", 3, colours(&asked), [&](PrintPlugin::Outcome o) { outcome = o; });
    QPrintDialog* dialog = openPrintDialog();
    ASSERT_TRUE(dialog);
    // The dialog counts pages from 1, so three pages end at 3, while the source is asked for 0, 1
    // and 2.
    EXPECT_EQ(dialog->maxPage(), 3);
    dialog->accept();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, PrintPlugin::Outcome::printed);
    EXPECT_EQ(asked, (QList<int>{0, 1, 2}));
    EXPECT_EQ(pagesIn(path("out.pdf")), 3);
    // The dialog and the job are the printer library's.
    EXPECT_EQ(orvel::testing::loadedLibrariesNamed({QStringLiteral("printer.so")}).size(), 1);
}

TEST_F(QtPrinterTest, CancelPrintsNothingAndAPageThatCannotBeDrawnFailsTheJob)
{
    QtPrinter printer(nullptr);
    printer.outputFile = path("cancelled.pdf");
    QList<int> asked;
    std::optional<PrintPlugin::Outcome> outcome;
    printer.print("report", 2, colours(&asked), [&](PrintPlugin::Outcome o) { outcome = o; });
    QPrintDialog* dialog = openPrintDialog();
    ASSERT_TRUE(dialog);
    dialog->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, PrintPlugin::Outcome::cancelled);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(QFile::exists(path("cancelled.pdf")));

    outcome.reset();
    printer.outputFile = path("failed.pdf");
    // Page 1 of 0 to 2 fails, so the job must stop there and never ask for page 2. The list of
    // requests is still empty from the cancelled job.
    printer.print("report", 3, colours(&asked, 1), [&](PrintPlugin::Outcome o) { outcome = o; });
    dialog = openPrintDialog();
    ASSERT_TRUE(dialog);
    dialog->accept();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, PrintPlugin::Outcome::failed);
    EXPECT_EQ(asked, (QList<int>{0, 1}));
}

// Without the printer library every print fails at once, without a dialog,
// and the reason is logged once.
TEST_F(QtPrinterTest, WithoutItsLibraryEveryPrintFails)
{
    // The first process only starts the second and takes over its result; the rest of the body
    // runs in the second.
    if (!orvel::testing::inFreshProcess()) {
        orvel::testing::expectPassesInFreshProcess();
        return;
    }
    setPrinterLibrary(path("gone/printer.so"));
    // Static, because a message handler is a plain function pointer and its lambda can capture
    // nothing.
    static QStringList warnings;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg) {
                warnings << text;
            }
        });
    QtPrinter printer(nullptr);
    printer.outputFile = path("out.pdf");
    for (int attempt = 0; attempt < 2; ++attempt) {
        QList<int> asked;
        std::optional<PrintPlugin::Outcome> outcome;
        printer.print("report", 2, colours(&asked), [&](PrintPlugin::Outcome o) { outcome = o; });
        // Checked without waiting: the failure has to be reported before print() returns.
        EXPECT_EQ(outcome, PrintPlugin::Outcome::failed);
        EXPECT_TRUE(asked.isEmpty());
    }
    // The former handler is back before the checks, so their own messages go the usual way.
    qInstallMessageHandler(previous);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0);
    EXPECT_FALSE(QFile::exists(path("out.pdf")));
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("Orvel cannot print")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("gone/printer.so"))) << warnings[0].toStdString();
}

} // namespace
