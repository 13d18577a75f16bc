// Seven screens a user meets first (home, a tool, the files screen,
// settings, the done sheet, the file dialog and the tour), rendered in every
// language of the catalogue into ORVEL_SCREENSHOT_DIR as
// lang_<code>_<screen>.png, in one window switched from language to language
// as a user switches it. Each picture shows its title in the language on
// screen, whole, at the side the language reads from; the file dialog's
// buttons are the toolkit's catalogue's where Qt has one.
#include "app/screens/shell/shell_fixture.h"

#include "app_start.h"
#include "core/current_l10n.h"
#include "l10n/locale.h"
#include "models/tool_id.h"
#include "plugins/qt_file_selector.h"
#include "screens/library/files_screen.h"
#include "screens/onboarding/onboarding_screen.h"
#include "screens/shell/shell_workspace.h"
#include "services/library/storage_service.h"
#include "services/plugins/file_selector_plugin.h"
#include "ui/flow/done_sheet.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/navigation/route.h"
#include "ui/workspace/workspace_controller.h"

#include "support/drawn_text.h"
#include "support/numbered_pdf.h"
#include "support/painted_text.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace orvel;
using namespace orvel::testing;

namespace language_shots_test {
namespace {

bool rightToLeft(const QString& code)
{
    return QStringList{QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("fa_AF"), QStringLiteral("ps"),
                       QStringLiteral("ur")}
        .contains(code);
}

// The languages the file dialog speaks English in: Orvel's own catalogue
// gives its texts where Qt has none.
bool toolkitInEnglish(const QString& code)
{
    return code == u"en";
}

// The visible label within root that shows text, a plain label or the kit's.
QWidget* labelShowing(QWidget* root, const QString& text)
{
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible()) {
            continue;
        }
        auto* plain = qobject_cast<QLabel*>(widget);
        auto* kit = qobject_cast<KitLabel*>(widget);
        if ((plain && plain->text() == text) || (kit && kit->text() == text)) {
            return widget;
        }
    }
    return nullptr;
}

// Where label's letters are painted, in root's coordinates, left to right.
QRectF paintedBox(QWidget* label, QWidget* root)
{
    QRectF box;
    for (const PaintedRun& run : paintedRuns(label)) {
        const QFontMetricsF metrics(run.font);
        const QPointF at = label->mapTo(root, QPoint()) + run.at;
        box |= QRectF(at.x(), at.y() - metrics.ascent(), metrics.horizontalAdvance(run.text), metrics.height());
    }
    return box;
}

class LanguageShotsTest : public ShellAppTest {
protected:
    LanguageShotsTest()
    {
        selector.useNativeDialogs = false;
        plugins.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
    }

    void SetUp() override
    {
        registerAppScreens();
        ShellAppTest::SetUp();
        showApp();
        // In the library, so the files screen lists it with its size and date.
        _pdf = QDir(services->storage()->libraryRoot()).filePath(QStringLiteral("Quarterly report.pdf"));
        QDir().mkpath(QFileInfo(_pdf).absolutePath());
        QFile out(_pdf);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(numberedPdf(2));
    }

    void TearDown() override
    {
        closeRoutes();
        ShellAppTest::TearDown();
    }

    // Keeps the picture of widget and checks that it shows title whole, on
    // the side the language reads from (centred titles are not checked for a side).
    void shoot(const QString& code, const char* screen, QWidget* widget, const QString& title, bool leading = true)
    {
        const QString name = QStringLiteral("lang_%1_%2").arg(code, QString::fromLatin1(screen));
        keepScreenshot(widget, name);
        QWidget* label = labelShowing(widget, title);
        ASSERT_NE(label, nullptr) << name.toStdString() << " shows no \"" << title.toStdString() << "\"";
        // Lines of a wrapped title join with a space; the letters left to right as the line draws them.
        // (the zero-width non-joiner of Persian words is painted, the drawn letters leave it out).
        const QString painted = paintedLines(label).join(QString()).remove(QLatin1Char(' ')).remove(QChar(0x200c));
        const QString drawn = rightToLeft(code) ? drawnText(title, LineDirection::rightToLeft) : title;
        EXPECT_EQ(painted, QString(drawn).remove(QLatin1Char(' ')).remove(QChar(0x200c)))
            << name.toStdString() << ": the title is not painted whole";
        if (!leading) {
            return;
        }
        // Nearer the edge the language starts from, within the title's own column.
        const QRectF box = paintedBox(label, widget);
        const QRectF column(label->parentWidget()->mapTo(widget, QPoint()), label->parentWidget()->size());
        const double fromLeft = box.left() - column.left();
        const double fromRight = column.right() - box.right();
        if (rightToLeft(code)) {
            EXPECT_LT(fromRight, fromLeft) << name.toStdString() << ": a right-to-left title stands at the left";
        } else {
            EXPECT_LT(fromLeft, fromRight) << name.toStdString() << ": a left-to-right title stands at the right";
        }
    }

    host::QtFileSelector selector{nullptr};
    QString _pdf;
    QCoro::Task<void> _opening;
};

TEST_F(LanguageShotsTest, EveryLanguageShowsTheFirstScreensInItsTextsAndDirection)
{
    for (const Locale& locale : AppLocalizations::appLocales()) {
        const QString code = locale.toString();
        SCOPED_TRACE(code.toStdString());
        runTask(services->locale()->setLocale(locale));
        settleWindow();
        const AppLocalizations& l10n = *currentL10n();
        ASSERT_EQ(l10n.localeCode(), code);
        EXPECT_EQ(QApplication::layoutDirection(), rightToLeft(code) ? Qt::RightToLeft : Qt::LeftToRight);

        closeRoutes();
        shoot(code, "home", scope.get(), l10n.desktopRecentFiles());

        _opening = openTool(QPointer<QWidget>(navigator()), ToolId::compressPdf, _pdf, QStringList{_pdf});
        EXPECT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::compressPdf); }, 5000));
        shoot(code, "tool", scope.get(), l10n.modelToolCompressPdfTitle());
        // The file dialog the tool's "Change" opens, the window's own.
        QWidget* change = scope->findChild<QWidget*>(QStringLiteral("fileSlotChange"));
        ASSERT_NE(change, nullptr);
        QTest::mouseClick(change, Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (auto* found = qobject_cast<QFileDialog*>(top); found && found->isVisible()) {
                        dialog = found;
                    }
                }
                return dialog != nullptr;
            },
            3000));
        dialog->resize(760, 480);
        keepScreenshot(dialog, QStringLiteral("lang_%1_filedialog").arg(code));
        EXPECT_EQ(dialog->layoutDirection(), rightToLeft(code) ? Qt::RightToLeft : Qt::LeftToRight);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
        const QString cancel = buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'));
        if (toolkitInEnglish(code)) {
            EXPECT_EQ(cancel, QStringLiteral("Cancel"));
        } else {
            EXPECT_NE(cancel, QStringLiteral("Cancel"))
                << "Qt's catalogue for " << code.toStdString() << " is not in use";
        }
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        EXPECT_TRUE(types->currentText().startsWith(l10n.photoSourceFiles())) << types->currentText().toStdString();
        dialog->reject();
        settleWindow();
        closeRoutes();

        _opening = openWorkspaceDestination(QPointer<WorkspaceController>(shell()->workspace()), shellRoutes::files);
        EXPECT_TRUE(waitUntil(
            [&] {
                auto* files = navigator()->top() ? qobject_cast<FilesScreen*>(navigator()->top()->content()) : nullptr;
                return files && files->entries().has_value() && !files->rows().isEmpty();
            },
            5000));
        shoot(code, "files", scope.get(), l10n.appFilesTitle());
        closeRoutes();

        _opening = openWorkspaceDestination(QPointer<WorkspaceController>(shell()->workspace()), shellRoutes::settings);
        EXPECT_TRUE(waitUntil([&] { return topName() == shellRoutes::settings; }, 3000));
        shoot(code, "settings", scope.get(), l10n.desktopSettingsGeneral());
        // The theme's segments keep each word of their labels whole.
        if (QWidget* track = scope->findChild<QWidget*>(QStringLiteral("settings-theme"))) {
            QStringList painted;
            for (const PaintedRun& run : paintedRuns(track)) {
                // A right-to-left run holds its letters as they stand, read backwards.
                QString text = run.text;
                text.remove(QChar(0x200F)).remove(QChar(0x200E));
                painted << text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                std::reverse(text.begin(), text.end());
                painted << text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            }
            for (const QString& label : {l10n.appThemeSystem(), l10n.appThemeLight(), l10n.appThemeDark()}) {
                for (const QString& word : kit::upperCased(track, label).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    EXPECT_TRUE(painted.contains(word))
                        << code.toStdString() << ": the theme's \"" << word.toStdString() << "\" breaks inside ("
                        << painted.join(u'|').toStdString() << ")";
                }
            }
        } else {
            ADD_FAILURE() << "no theme choice in the settings";
        }
        closeRoutes();

        DoneRequest request;
        request.outputs = {_pdf};
        DoneSheetOptions options;
        options.toolId = ToolId::compressPdf;
        options.onDismiss = [] {};
        auto* sheet = new DoneSheet(request, options);
        navigator()->push(new Route(QStringLiteral("/result"), sheet));
        EXPECT_TRUE(waitUntil([&] { return sheet->sizes().has_value(); }, 2000));
        shoot(code, "done", scope.get(), kit::upperCased(sheet, l10n.signInPersonDone()));
        closeRoutes();

        navigator()->push(OnboardingScreen::route(false));
        EXPECT_TRUE(waitUntil([&] { return topName() == QLatin1String(OnboardingScreen::routeName); }, 3000));
        shoot(code, "tour", scope.get(), l10n.tourGoalsTitle());
        // A goal whose name starts with a Latin word ("Office سمول") reads in
        // the language's direction, beside its icon.
        if (QWidget* office = scope->findChild<QWidget*>(QStringLiteral("tour-goal-office"))) {
            QWidget* name = labelShowing(office, l10n.tourGoalOffice());
            ASSERT_NE(name, nullptr);
            const QString painted = paintedLines(name).join(QString()).remove(QLatin1Char(' '));
            const QString drawn = rightToLeft(code) ? drawnText(l10n.tourGoalOffice(), LineDirection::rightToLeft)
                                                    : l10n.tourGoalOffice();
            EXPECT_EQ(painted, QString(drawn).remove(QLatin1Char(' ')))
                << code.toStdString() << ": the goal reads backwards";
            const QRectF box = paintedBox(name, office);
            EXPECT_LT(rightToLeft(code) ? office->width() - box.right() : box.left(), office->width() / 2.0)
                << code.toStdString() << ": the goal's name stands away from its icon";
        } else {
            ADD_FAILURE() << "no Office goal on the tour";
        }
        closeRoutes();
    }
}

} // namespace
} // namespace language_shots_test
