/*
 * Opens the share sheet once for each way of leaving it and checks the choice that reaches the
 * callback. One sheet object serves all rounds: each shows a dialog, presses a button found by its
 * object name or closes the window, and waits for the answer.
 */
#include "plugins/qt_share_sheet.h"

#include "support/run_task.h"
#include "visible_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::host;

namespace {

QDialog* openSheet()
{
    // Matched by object name, since any other visible QDialog would fit the type as well.
    return orvel::testing::visibleDialog<QDialog>([](QDialog* d) { return d->objectName() == "orvelShareSheet"; });
}

TEST(QtShareSheet, EachButtonAnswersItsChoiceAndClosingDismisses)
{
    const SharePlugin::Texts texts{"Share", "Save a copy…", "Show in folder", "Copy path", "Email", "Cancel"};
    const struct {
        const char* button;
        SharePlugin::Choice choice;
    } cases[] = {
        {"shareSaveCopy", SharePlugin::Choice::saveCopy},
        {"shareShowInFolder", SharePlugin::Choice::showInFolder},
        {"shareCopyPath", SharePlugin::Choice::copyPath},
        {"shareEmail", SharePlugin::Choice::email},
        {"shareClose", SharePlugin::Choice::dismissed},
        {nullptr, SharePlugin::Choice::dismissed}, // closed from the frame
    };
    QWidget window;
    QtShareSheet sheet(&window);
    for (const auto& c : cases) {
        // New in each round, so an answer left from the last button cannot satisfy the wait.
        std::optional<SharePlugin::Choice> answer;
        sheet.share({"/tmp/a/report.pdf", "/tmp/b.png"}, texts, [&](SharePlugin::Choice choice) { answer = choice; });
        QDialog* dialog = openSheet();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), "Share");
        // Only the file names are shown, one to a line: "/tmp/a/report.pdf" appears as
        // "report.pdf".
        EXPECT_EQ(dialog->findChild<QLabel*>("shareFiles")->text(), "report.pdf\nb.png");
        if (c.button) {
            auto* button = dialog->findChild<QPushButton*>(c.button);
            ASSERT_TRUE(button) << c.button;
            button->click();
        } else {
            dialog->close();
        }
        ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.choice) << (c.button ? c.button : "close");
    }
}

} // namespace
