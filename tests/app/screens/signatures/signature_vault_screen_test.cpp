/*
 * Drives the signature vault and its pad through the real window and checks three things against
 * each other: what the screen shows, what the vault service holds and which files are on disk. The
 * fixture class seeds the vault through the service and boils the screen's list down to short
 * strings, and the tests then click, type and send events as a user would. The window works
 * asynchronously, so nearly every step waits for a state before the next one reads it. Items are
 * stored before the vault screen that should list them is opened. The last tests also keep
 * pictures in several looks.
 */
#include "signature_screens_fixture.h"

#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include <QFileInfo>
#include <QImage>

using namespace orvel;
using orvel::testing::drainEvents;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// Adds vault helpers to the signature window fixture. Widgets are looked up by object name, so
// these tests depend on the "signVault", "signPad" and "signature-tile-" names staying as they
// are.
class SignatureVaultScreenTest : public orvel::testing::SignatureWindowTest {
protected:
    // A small image standing in for a pad's result.
    QString inkImage(const QString& name)
    {
        QImage image(120, 40, QImage::Format_ARGB32);
        // A QImage made from a size starts with undefined pixels, so the transparent fill is what
        // gives the picture a clear background.
        image.fill(Qt::transparent);
        for (int x = 10; x < 110; ++x) {
            // A jagged line of 100 opaque pixels, kept within rows 17 to 23: x = 13 gives 20 + 6 -
            // 3 = 23 and x = 14 gives 20 + 0 - 3 = 17.
            image.setPixel(x, 20 + (x % 7) - 3, 0xFF111111);
        }
        const QString file = path(name);
        image.save(file);
        return file;
    }
    SignatureAsset stored(const QString& name, SignatureAssetType type = SignatureAssetType::signature)
    {
        // Returns once the vault has the item, so the result carries its id and file path. The
        // image file is named after the item: two calls in one test need different names, or the
        // second overwrites the first one's source. The order of calls matters too, as the first
        // signature stored becomes the default.
        return runTask(vault()->add(inkImage(name + QStringLiteral(".png")), name, type));
    }
    QAbstractButton* tileOf(const SignatureAsset& asset) const
    {
        // Looks up by id, so a copy of an asset taken earlier still finds its tile after a rename.
        // The result is null when no such tile is shown.
        return named<QAbstractButton>(QStringLiteral("signature-tile-") + asset.id);
    }
    QStringList shownNames(SignatureVaultScreen* screen) const
    {
        QStringList names;
        // A list that has not loaded yet reads as empty here, the same as a vault without items;
        // reloaded() therefore looks at working() as well.
        for (const SignatureAsset& asset : screen->items().value_or(QList<SignatureAsset>{})) {
            // The default item gets a star, so {"second*", "first"} states names, order and
            // default in one comparison.
            names << asset.name + (asset.isDefault ? QStringLiteral("*") : QString());
        }
        return names;
    }
    bool reloaded(SignatureVaultScreen* screen, const QStringList& names)
    {
        // Both halves are needed: the names alone could match while the change is still running,
        // and an idle screen could still show the old list. Order counts, so this also checks that
        // the default stands first.
        return waitUntil([&] { return !screen->working() && shownNames(screen) == names; }, 3000);
    }
};

TEST_F(SignatureVaultScreenTest, ADrawnSignatureIsSavedAndFoundInTheVaultAfterARestart)
{
    showApp();
    SignatureVaultScreen* screen = openVaultFromTheRail();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(topName(), "/signatures");
    EXPECT_FALSE(screen->pickMode());
    // Nothing saved: the empty state's button creates, the floating one is hidden.
    ASSERT_NE(named(QStringLiteral("signVaultEmpty")), nullptr);
    EXPECT_EQ(named(QStringLiteral("signVaultNew")), nullptr);
    ASSERT_TRUE(clickNamed(QStringLiteral("signVaultCreate")));
    ASSERT_TRUE(clickNamed(QStringLiteral("signVaultDraw-signature")));
    // The pad arrives some time after the click, so it has to be on top before its pointer is
    // taken.
    ASSERT_TRUE(waitUntil([&] { return top<SignaturePadScreen>() != nullptr; }, 3000));
    SignaturePadScreen* pad = top<SignaturePadScreen>();
    EXPECT_EQ(pad->mode(), SignatureMode::draw);
    EXPECT_EQ(named(QStringLiteral("signPadSave")), nullptr) << "the vault does not offer the save choice";
    EXPECT_FALSE(named(QStringLiteral("signPadUndo"))->isEnabled());
    drawOn(named(QStringLiteral("signPadCanvas")));
    EXPECT_EQ(pad->strokes().size(), 1);
    EXPECT_GT(pad->strokes().first().points.size(), 20);
    EXPECT_DOUBLE_EQ(pad->strokes().first().width, 0.007);
    EXPECT_TRUE(named(QStringLiteral("signPadUndo"))->isEnabled());
    ASSERT_TRUE(clickNamed(QStringLiteral("signPadUseThis")));
    ASSERT_TRUE(waitUntil([&] { return dialogOf("prompt") != nullptr; }, 5000));
    EXPECT_EQ(dialogOf("prompt")->findChild<QLineEdit*>(QStringLiteral("orvelPromptField"))->text(), "My signature");
    ASSERT_TRUE(answerPrompt(QStringLiteral("Ada")));
    // The star shows that a first signature becomes the default without anyone asking for it.
    ASSERT_TRUE(reloaded(screen, {"Ada*"}));
    // A copy, because it is needed again after restart(), where the screen pointer above is not
    // used any more.
    const SignatureAsset saved = screen->items()->first();
    EXPECT_NE(tileOf(saved), nullptr);
    // The stored image is the trimmed drawing; the pad's temporary files are gone.
    const QImage image(saved.filePath);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.hasAlphaChannel());
    // The corner is still clear, so the pad stored ink on a transparent background and not a
    // filled rectangle.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_LT(image.width(), 1600);
    EXPECT_TRUE(QDir(services->storage()->tempFolder()).entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty());

    // From here on everything has to come from what was stored; finding the tile under the saved
    // id shows that ids survive a restart as well.
    restart();
    SignatureVaultScreen* again = openVaultFromTheRail();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(shownNames(again), (QStringList{"Ada*"}));
    EXPECT_NE(tileOf(saved), nullptr);
}

// One item goes through the whole menu. The copies first and second keep their original names
// throughout, which does no harm because tiles are found by id.
TEST_F(SignatureVaultScreenTest, TheItemMenuSetsTheDefaultRenamesAndDeletes)
{
    const SignatureAsset first = stored(QStringLiteral("first"));
    const SignatureAsset second = stored(QStringLiteral("second"));
    showApp();
    SignatureVaultScreen* screen = openVaultFromTheRail();
    ASSERT_NE(screen, nullptr);
    // The item stored first carries the star, and the rest follow.
    EXPECT_EQ(shownNames(screen), (QStringList{"first*", "second"}));
    EXPECT_NE(named(QStringLiteral("signVaultNew")), nullptr);

    // Use by default.
    QTest::mouseClick(tileOf(second), Qt::LeftButton);
    ASSERT_TRUE(clickNamed(QStringLiteral("signVaultUseDefault")));
    // Choosing another default also reorders the list: the new default moves to the front.
    ASSERT_TRUE(reloaded(screen, {"second*", "first"}));
    // The default item's menu has no "Use by default".
    QTest::mouseClick(tileOf(second), Qt::LeftButton);
    // Waits for an entry the menu does have. Without this, the check that "Use by default" is
    // missing would also pass while no menu is open yet.
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("signVaultRename")) != nullptr; }, 3000));
    EXPECT_EQ(named(QStringLiteral("signVaultUseDefault")), nullptr);
    // Rename it.
    ASSERT_TRUE(clickNamed(QStringLiteral("signVaultRename")));
    ASSERT_TRUE(waitUntil([&] { return dialogOf("prompt") != nullptr; }, 3000));
    EXPECT_EQ(dialogOf("prompt")->findChild<QLineEdit*>(QStringLiteral("orvelPromptField"))->text(), "second");
    ASSERT_TRUE(answerPrompt(QStringLiteral("  Ada Byron ")));
    // The blanks around the typed name are trimmed, and the rename leaves the star and the
    // position alone.
    ASSERT_TRUE(reloaded(screen, {"Ada Byron*", "first"}));
    // Delete it: the star moves to the item stored first of the rest.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
    // Reaches the same menu by a context menu event, where the steps above used a left click.
    QApplication::sendEvent(tileOf(second), &menu);
    ASSERT_TRUE(clickNamed(QStringLiteral("signVaultDelete")));
    ASSERT_TRUE(waitUntil([&] { return dialogOf("confirm") != nullptr; }, 3000));
    // Reads the title through its "text" property, so the check does not depend on which label
    // class the dialog uses.
    EXPECT_EQ(dialogOf("confirm")->findChild<QWidget*>(QStringLiteral("orvelDialogTitle"))->property("text").toString(),
              QStringLiteral("Delete “Ada Byron”?"));
    dialogOf("confirm")->accept();
    ASSERT_TRUE(reloaded(screen, {"first*"}));
    // Deleting has to remove the image file along with the entry.
    EXPECT_FALSE(QFileInfo::exists(second.filePath));
    // Asks the service as well, so the moved star is known to be stored and not just drawn.
    EXPECT_EQ(runTask(vault()->defaultAsset(SignatureAssetType::signature))->id, first.id);
}

// The pad has already delivered a picture when the name is asked for, so cancelling at that point
// has to undo work: no entry in the vault and no PNG left in the temporary folder.
TEST_F(SignatureVaultScreenTest, CancellingTheNameStoresNothingAndLeavesNoFile)
{
    showApp();
    SignatureVaultScreen* screen = openVaultFromTheRail();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(clickNamed(QStringLiteral("signVaultCreate")));
    // The chosen entry carries two things, the pad's mode and the kind of item. The kind shows up
    // again below in the suggested name, "My initials" instead of "My signature".
    ASSERT_TRUE(clickNamed(QStringLiteral("signVaultType-initials")));
    ASSERT_TRUE(waitUntil([&] { return top<SignaturePadScreen>() != nullptr; }, 3000));
    EXPECT_EQ(top<SignaturePadScreen>()->mode(), SignatureMode::type);
    QTest::keyClicks(named(QStringLiteral("signPadTypeField")), QStringLiteral("AL"));
    ASSERT_TRUE(clickNamed(QStringLiteral("signPadUseThis")));
    ASSERT_TRUE(waitUntil([&] { return dialogOf("prompt") != nullptr; }, 5000));
    EXPECT_EQ(dialogOf("prompt")->findChild<QLineEdit*>(QStringLiteral("orvelPromptField"))->text(), "My initials");
    dialogOf("prompt")->reject();
    // Rejecting the prompt does not finish the flow at once; the vault and the folder are read
    // when the screen is idle again.
    ASSERT_TRUE(waitUntil([&] { return !screen->working(); }, 3000));
    EXPECT_TRUE(runTask(vault()->list()).isEmpty());
    EXPECT_TRUE(QDir(services->storage()->tempFolder()).entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty());
}

TEST_F(SignatureVaultScreenTest, PickModeIsReadOnlyAndReturnsTheTappedItem)
{
    const SignatureAsset first = stored(QStringLiteral("first"));
    const SignatureAsset second = stored(QStringLiteral("second"));
    showApp();
    // The task is started but not awaited: it stays open while the user chooses, and runTask()
    // collects its answer further down.
    auto picking = SignatureVaultScreen::pickSignature(app);
    // Waits for the items and not just for the screen, since the tiles clicked below come from the
    // loaded list.
    ASSERT_TRUE(waitUntil([&] { return top<SignatureVaultScreen>() && top<SignatureVaultScreen>()->items(); }, 3000));
    SignatureVaultScreen* screen = top<SignatureVaultScreen>();
    EXPECT_TRUE(screen->pickMode());
    EXPECT_EQ(named<KitLabel>(QStringLiteral("signVaultTitle"))->text(), "Choose a signature");
    EXPECT_EQ(named(QStringLiteral("signVaultNew")), nullptr);
    // Neither a long press nor the context menu opens the item menu.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
    QApplication::sendEvent(tileOf(second), &menu);
    // Calls the two methods directly, so the refusal is checked in the methods themselves and not
    // merely in a hidden button.
    screen->openMenu(second);
    screen->create();
    drainEvents(); // what is queued has run: no wrong menu or sheet to show
    EXPECT_EQ(named(QStringLiteral("signVaultMenu")), nullptr);
    EXPECT_EQ(named(QStringLiteral("signVaultCreateSheet")), nullptr);
    QTest::mouseClick(tileOf(second), Qt::LeftButton);
    // A coroutine task can be moved but not copied, hence std::move; picking must not be used
    // after this line.
    const std::optional<SignatureAsset> picked = runTask(std::move(picking));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, second.id);
    EXPECT_EQ(runTask(vault()->list()).size(), 2);
    EXPECT_EQ(first.name, "first");
}

TEST_F(SignatureVaultScreenTest, NoVaultOpensWhileTheComputerIsHandedToAnotherPerson)
{
    // With something in the vault, an empty answer below cannot be put down to there being nothing
    // to pick.
    stored(QStringLiteral("mine"));
    showApp();
    auto* handed = new QWidget;
    auto* route = new Route(QStringLiteral("/sign/in-person"), handed);
    // The route is marked before it is pushed, so there is no moment in which it is on top and
    // unmarked.
    SignatureVaultScreen::markHandedOver(route);
    navigator()->push(route);
    QApplication::processEvents();
    const int depth = navigator()->depth();
    // Comes back with nothing instead of waiting for a choice; the unchanged depth shows that no
    // route was pushed on the way.
    EXPECT_EQ(runTask(SignatureVaultScreen::pickSignature(handed)), std::nullopt);
    EXPECT_EQ(navigator()->depth(), depth);
    EXPECT_EQ(top<SignatureVaultScreen>(), nullptr);
}

TEST_F(SignatureVaultScreenTest, TheCreateSheetIsPaintedOverThePageNotSeenThrough)
{
    showApp();
    // An empty vault hides the floating button, so the sheet could not be opened through
    // "signVaultNew" without this item.
    stored(QStringLiteral("Ada Lovelace"));
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        lookLike(mode, "en");
        ASSERT_NE(openVaultFromTheRail(), nullptr);
        QTest::mouseClick(named(QStringLiteral("signVaultNew")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("signVaultCreateSheet")) != nullptr; }, 3000));
        QWidget* sheet = named(QStringLiteral("signVaultCreateSheet"));
        // Until it has slid up to the window's bottom edge.
        ASSERT_TRUE(waitUntil(
            [&] {
                // The sheet's lower edge, in the navigator's coordinates, has to meet the
                // navigator's own. Colours read any earlier would come from a sheet still on the
                // move.
                return sheet->isVisible() && sheet->height() > 80
                    && sheet->mapTo(navigator(), QPoint(0, sheet->height())).y() == navigator()->height();
            },
            3000));
        // Grabs the whole window and not the sheet alone, because the page behind it would be
        // missing from a picture of the sheet.
        const QImage shown = scope->grab().toImage();
        const QColor surface = kit::colorsFor(sheet).surface;
        // In the sheet's top padding, above its first choice, and beside its last one's text.
        const int dpr = int(shown.devicePixelRatio());
        // Widget coordinates are logical while the grabbed image is in device pixels, hence the
        // factor: at a ratio of 2 the point (100, 5) is read at pixel (200, 10).
        for (const QPoint at : {QPoint(sheet->width() / 2, 5), QPoint(sheet->width() - 30, sheet->height() - 6)}) {
            const QPoint p = sheet->mapTo(scope.get(), at) * dpr;
            const QColor got = shown.pixelColor(p);
            // Allows a small difference summed over the three channels: 3 + 4 + 4 = 11 passes, 4 +
            // 4 + 4 = 12 fails.
            EXPECT_LT(std::abs(got.red() - surface.red()) + std::abs(got.green() - surface.green())
                          + std::abs(got.blue() - surface.blue()),
                      12)
                << (mode == ThemeMode::dark ? "dark" : "light") << " at " << at.x() << "," << at.y() << ": "
                << got.name().toStdString() << " instead of " << surface.name().toStdString();
        }
        keep(QStringLiteral("signature-vault-create-sheet-")
             + (mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // Goes back to the first route so the next theme opens its own vault and sheet.
        while (navigator()->depth() > 1) {
            navigator()->pop();
        }
        // An old sheet still around would be found by name in the next round and measured in place
        // of the new one.
        ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("signVaultCreateSheet")) == nullptr; }, 3000));
    }
}

// Walks through the screens in three looks and keeps a picture of each. What it asserts is that
// each screen opens; the appearance is left to the pictures.
TEST_F(SignatureVaultScreenTest, RendersTheVaultThePadAndItsPanes)
{
    const struct {
        const char* name;
        ThemeMode mode;
        const char* language;
    } looks[] = {{"light", ThemeMode::light, "en"}, {"dark", ThemeMode::dark, "en"}, {"arabic", ThemeMode::light, "ar"}};
    showApp();
    // The empty vault is pictured in all looks first, since nothing here deletes the items stored
    // after this loop.
    for (const auto& look : looks) {
        lookLike(look.mode, look.language);
        const QString suffix = QStringLiteral("-") + QString::fromLatin1(look.name);
        SignatureVaultScreen* screen = openVaultFromTheRail();
        ASSERT_NE(screen, nullptr);
        keep(QStringLiteral("signature-vault-empty") + suffix);
        navigator()->pop();
        settleWindow();
    }
    stored(QStringLiteral("Ada Lovelace"));
    stored(QStringLiteral("Second hand"));
    stored(QStringLiteral("AL"), SignatureAssetType::initials);
    for (const auto& look : looks) {
        lookLike(look.mode, look.language);
        const QString suffix = QStringLiteral("-") + QString::fromLatin1(look.name);
        SignatureVaultScreen* screen = openVaultFromTheRail();
        ASSERT_NE(screen, nullptr);
        settleWindow();
        keep(QStringLiteral("signature-vault") + suffix);
        QTest::mouseClick(named(QStringLiteral("signVaultNew")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("signVaultCreateSheet")) != nullptr; }, 3000));
        settleWindow();
        keep(QStringLiteral("signature-vault-create") + suffix);
        ASSERT_TRUE(clickNamed(QStringLiteral("signVaultDraw-signature")));
        ASSERT_TRUE(waitUntil([&] { return top<SignaturePadScreen>() != nullptr; }, 3000));
        SignaturePadScreen* pad = top<SignaturePadScreen>();
        settleWindow();
        drawOn(named(QStringLiteral("signPadCanvas")));
        keep(QStringLiteral("signature-pad-draw") + suffix);
        // The same pad is switched from pane to pane, so the pictures also cover moving between
        // modes with a stroke already drawn.
        pad->setMode(SignatureMode::type);
        QTest::keyClicks(named(QStringLiteral("signPadTypeField")), QStringLiteral("Ada Lovelace"));
        pad->setInk(SignaturePadScreen::blueInk);
        keep(QStringLiteral("signature-pad-type") + suffix);
        pad->setMode(SignatureMode::photo);
        keep(QStringLiteral("signature-pad-photo") + suffix);
        // Two routes are open at this point, the pad above the vault, and each is popped and
        // settled before the next look is applied.
        navigator()->pop();
        settleWindow();
        navigator()->pop();
        settleWindow();
    }
}

} // namespace
