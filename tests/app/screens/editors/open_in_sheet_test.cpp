#include "editor_fixture.h"

#include "core/current_l10n.h"
#include "screens/editors/edit_prefs.h"
#include "screens/editors/edit_sheet_parts.h"
#include "screens/editors/open_in_sheet.h"
#include "services/platform/share_service.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_label.h"

using namespace orvel;
using namespace orvel::testing;

namespace open_in_sheet_test {
namespace {

QCoro::Task<std::optional<QString>> cancelled()
{
    co_return std::nullopt;
}

class OpenInSheetTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The save dialog: remembers what it was asked and is cancelled.
        services->share()->saveFunction = [this](QString title, QString name, QByteArray) {
            asked << title + QStringLiteral(" / ") + name;
            return cancelled();
        };
    }

    OpenInSheet* openSheet(const QString& file)
    {
        opening = showOpenInSheet(QPointer<QWidget>(navigator()), file);
        return waitForTop<OpenInSheet>();
    }

    bool reloadOnReturn() const { return EditPrefs(services->preferences()).reloadOnReturn(); }

    QStringList asked;
};

} // namespace

// Each saving row closes the sheet and then asks the save dialog its own
// question: a copy to a folder, or to the cloud.
TEST_F(OpenInSheetTest, TheSavingRowsCloseTheSheetAndAskForTheirPlace)
{
    const QString file = libraryFile(QStringLiteral("Budget.csv"), "a,b\n1,2\n");
    const auto l10n = currentL10n();
    const struct {
        const char* row;
        QString title;
    } cases[] = {{"open-in-save", l10n->coreShareSaveDialogTitle()}, {"open-in-cloud", cloudSaveDialogTitle(*l10n)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        asked.clear();
        ASSERT_NE(openSheet(file), nullptr);
        click(control(QString::fromLatin1(c.row)));
        EXPECT_TRUE(waitUntil([&] { return !asked.isEmpty(); }, 5000));
        EXPECT_EQ(asked, QStringList{c.title + QStringLiteral(" / Budget.csv")});
        EXPECT_EQ(topContent<OpenInSheet>(), nullptr);
    }
    EXPECT_NE(cases[0].title, cases[1].title);
}

// A tap on a row while another route lies above the sheet does nothing.
TEST_F(OpenInSheetTest, ARowUnderAnotherRouteDoesNothing)
{
    const QString file = libraryFile(QStringLiteral("Budget.csv"), "a,b\n1,2\n");
    OpenInSheet* sheet = openSheet(file);
    ASSERT_NE(sheet, nullptr);
    auto* above = new QWidget;
    navigator()->push(new Route(QStringLiteral("/above"), above, RouteKind::sheet));
    settleWindow();
    auto* row = sheet->findChild<QAbstractButton*>(QStringLiteral("open-in-cloud"));
    ASSERT_NE(row, nullptr);
    row->click();
    settleWindow();
    EXPECT_EQ(topName(), QStringLiteral("/above"));
    EXPECT_TRUE(Route::of(sheet) && Route::of(sheet)->isActive());
    EXPECT_TRUE(asked.isEmpty());
}

// The switch and its row show and change the reload preference; the title
// and the line beneath it are two texts.
TEST_F(OpenInSheetTest, TheReloadSwitchKeepsItsPreference)
{
    const QString file = libraryFile(QStringLiteral("Budget.csv"), "a,b\n1,2\n");
    OpenInSheet* sheet = openSheet(file);
    ASSERT_NE(sheet, nullptr);
    QAbstractButton* toggle = sheet->reloadSwitch();
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(reloadOnReturn());
    EXPECT_TRUE(toggle->text().isEmpty());
    EXPECT_EQ(sheet->findChild<KitLabel*>(QStringLiteral("reload-row-title"))->text(),
              QStringLiteral("Reload when I come back"));
    EXPECT_EQ(sheet->findChild<KitLabel*>(QStringLiteral("reload-row-subtitle"))->text(),
              QStringLiteral("Shows the edited version here"));
    click(toggle);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(waitUntil([&] { return !reloadOnReturn(); }, 3000));
    navigator()->pop();
    settleWindow();
    sheet = openSheet(file);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->reloadSwitch()->isChecked());
    // The whole row turns it as well.
    click(control(QStringLiteral("reload-row")));
    EXPECT_TRUE(sheet->reloadSwitch()->isChecked());
    EXPECT_TRUE(waitUntil([&] { return reloadOnReturn(); }, 3000));
    // Each row has its icon.
    const QStringList rows{QStringLiteral("open-in-share"), QStringLiteral("open-in-save"),
                           QStringLiteral("open-in-cloud"), QStringLiteral("reload-row")};
    for (const QString& key : rows) {
        auto* row = sheet->findChild<QWidget*>(key);
        ASSERT_NE(row, nullptr) << key.toStdString();
        EXPECT_NE(row->findChild<SheetGlyph*>(), nullptr) << key.toStdString();
    }
}

// The bar's card keeps its width in the middle of a wide viewer, and the
// saved sheet shows its check and the icons of its two buttons.
TEST_F(OpenInSheetTest, TheBarCardIsCentredAndTheSavedSheetHasItsIcons)
{
    const QString file = libraryFile(QStringLiteral("notes.txt"), "Dear reader,\nthanks.\n");
    opening = openFile(QPointer<QWidget>(navigator()), file);
    EditActionBar* bar = waitForBar();
    ASSERT_NE(bar, nullptr);
    settleWindow();
    auto* card = bar->findChild<QWidget*>(QStringLiteral("EditActionCard"));
    ASSERT_NE(card, nullptr);
    ASSERT_GT(bar->width(), 700);
    EXPECT_EQ(card->width(), 560);
    const QRect shown(card->mapTo(bar, QPoint()), card->size());
    EXPECT_LE(std::abs(shown.center().x() - bar->rect().center().x()), 1) << shown.x() << " in " << bar->width();
    keepScreenshot(scope.get(), QStringLiteral("edit_action_bar_wide_light"));

    EditResult result;
    result.file = file;
    QCoro::Task<void> saved = showSavedSheet(QPointer<QWidget>(bar), result);
    ASSERT_TRUE(waitUntil([&] { return topName() == QStringLiteral("/edit/saved"); }, 5000));
    auto* check = control<SheetGlyph>(QStringLiteral("saved-check"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->icon(), KitIcon::checkCircle);
    EXPECT_EQ(sheetButtonIcon(control<QPushButton>(QStringLiteral("saved-open"))), KitIcon::eye);
    EXPECT_EQ(sheetButtonIcon(control<QPushButton>(QStringLiteral("saved-share"))), KitIcon::share);
    renderShots(QStringLiteral("edit_saved_sheet"));
    navigator()->pop();
    settleWindow();
}

} // namespace open_in_sheet_test
