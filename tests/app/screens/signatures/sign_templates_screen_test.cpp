/*
 * Checks the list of signing templates: its order and texts, renaming, deleting, and what the
 * caller gets back on a choice or on leaving. Templates are written straight to the store, then
 * the screen is pushed through its pick() call, whose answer lands in a shared holder once the
 * screen closes. Rows and menu buttons are found by the template's id, which stays the same when
 * the name changes. Changes to the list arrive later, so the expected names are waited for.
 */
#include "signature_screens_fixture.h"

#include "core/async_tasks.h"
#include "screens/signatures/sign_templates_screen.h"
#include "services/signatures/sign_template_service.h"

#include <QFile>
#include <QFileInfo>

using namespace orvel;
using orvel::testing::drainEvents;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

class SignTemplatesScreenTest : public orvel::testing::SignatureWindowTest {
protected:
    SignTemplateService* store() const { return services->signTemplates(); }
    // Stores a new template directly, without the screen. The source file is created first, and
    // the number of roles becomes the number of people shown in the row.
    SignTemplate saved(const QString& name, const QStringList& roles, const QString& file = QStringLiteral("Lease.pdf"))
    {
        const QString source = path(file);
        touch(source);
        return runTask(store()->save({}, name, false, source, roles));
    }
    static void touch(const QString& file)
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        // Just the header of a PDF, without pages. The QFile destructor closes the file and writes
        // out what is buffered.
        f.write("%PDF-1.4");
    }
    // Opens the screen as a caller of pick() would and returns it once its list is loaded, or null
    // if it never appears. The answer is read from result after the screen has closed.
    SignTemplatesScreen* push()
    {
        // A new holder for each opening: a pick that ends late writes to its own holder and cannot
        // fill the one of the next opening.
        result = std::make_shared<std::optional<std::optional<SignTemplate>>>();
        // Context and holder are passed as parameters because a coroutine keeps copies of those in
        // its frame. Captures would live in the lambda object, which is gone when push() returns
        // while the pick still runs.
        auto picking = [](QPointer<QWidget> context,
                          std::shared_ptr<std::optional<std::optional<SignTemplate>>> out) -> QCoro::Task<void> {
            QCoro::Task<std::optional<SignTemplate>> running = SignTemplatesScreen::pick(context);
            *out = co_await std::move(running);
        };
        unawaited(picking(navigator(), result), QStringLiteral("test.templates"));
        if (!waitUntil([&] { return top<SignTemplatesScreen>() != nullptr; }, 3000)) {
            return nullptr;
        }
        SignTemplatesScreen* screen = top<SignTemplatesScreen>();
        waitUntil([&] { return screen->templates().has_value(); }, 3000);
        return screen;
    }
    QStringList shownNames(SignTemplatesScreen* screen) const
    {
        QStringList names;
        // A list not loaded yet counts as empty here.
        for (const SignTemplate& t : screen->templates().value_or(QList<SignTemplate>{})) {
            names << t.name;
        }
        return names;
    }
    bool shows(SignTemplatesScreen* screen, const QStringList& names)
    {
        // The order of the names counts too. Waiting until the screen is no longer busy avoids
        // reading the list in the middle of a change.
        return waitUntil([&] { return !screen->busy() && shownNames(screen) == names; }, 3000);
    }
    // Opens the menu of one row and presses an entry by its object name. A failed ASSERT leaves
    // just this helper, so the caller goes on and fails at its next check.
    void chooseFromMenu(const SignTemplate& templ, const QString& entry)
    {
        ASSERT_TRUE(clickNamed(QStringLiteral("template-more-") + templ.id));
        ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("signTplMenu")) != nullptr; }, 3000));
        // Lets the menu settle before the click, so the entry is at its final place.
        settleWindow();
        ASSERT_TRUE(clickNamed(entry));
    }

    // The outer optional is empty while the pick runs. The inner one is empty when the screen
    // closed without a choice.
    std::shared_ptr<std::optional<std::optional<SignTemplate>>> result;
};

TEST_F(SignTemplatesScreenTest, SavesRenamesAndDeletesATemplateAndFindsItAfterARestart)
{
    const SignTemplate lease = saved(QStringLiteral("Lease"), {"Tenant"});
    const SignTemplate offer = saved(QStringLiteral("Offer"), {"Buyer", "Seller", "Agent"}, QStringLiteral("Offer.pdf"));
    showApp();
    SignTemplatesScreen* screen = push();
    ASSERT_NE(screen, nullptr);
    // The template saved last comes first.
    ASSERT_TRUE(shows(screen, {"Offer", "Lease"}));
    // The count follows the number of roles, in singular for one and in plural for three.
    EXPECT_EQ(named<QAbstractButton>(QStringLiteral("template-") + lease.id)->accessibleDescription(), "Lease.pdf · 1 person");
    EXPECT_EQ(named<QAbstractButton>(QStringLiteral("template-") + offer.id)->accessibleDescription(), "Offer.pdf · 3 people");

    chooseFromMenu(lease, QStringLiteral("signTplRename"));
    ASSERT_TRUE(answerPrompt(QStringLiteral("  Flat lease ")));
    // Spaces around the new name are cut, and the renamed template keeps its place in the list.
    ASSERT_TRUE(shows(screen, {"Offer", "Flat lease"}));
    // A blank name keeps the old one.
    chooseFromMenu(lease, QStringLiteral("signTplRename"));
    ASSERT_TRUE(answerPrompt(QStringLiteral("   ")));
    ASSERT_TRUE(shows(screen, {"Offer", "Flat lease"}));

    chooseFromMenu(offer, QStringLiteral("signTplDelete"));
    ASSERT_TRUE(waitUntil([&] { return dialogOf("confirm") != nullptr; }, 3000));
    EXPECT_EQ(dialogOf("confirm")->findChild<QWidget*>(QStringLiteral("orvelDialogTitle"))->property("text").toString(),
              "Delete “Offer”?");
    dialogOf("confirm")->accept();
    ASSERT_TRUE(shows(screen, {"Flat lease"}));
    // Deleting removes the folder that held the template's PDF, not just the row.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(offer.pdfPath).absolutePath()));
    navigator()->pop();
    settleWindow();

    restart();
    SignTemplatesScreen* again = push();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(shows(again, {"Flat lease"}));
    // A click on the row chooses the template and closes the pick. The id is the one from before
    // the restart and the name is the new one, so the rename was stored.
    QTest::mouseClick(named(QStringLiteral("template-") + lease.id), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 3000));
    ASSERT_TRUE(result->value().has_value());
    EXPECT_EQ(result->value()->id, lease.id);
    EXPECT_EQ(result->value()->name, "Flat lease");
}

TEST_F(SignTemplatesScreenTest, AMissingPdfIsShownAndCannotBePickedAndDeletingTheLastShowsTheEmptyPanel)
{
    const SignTemplate gone = saved(QStringLiteral("Gone"), {"A"});
    // The file goes while the entry stays in the store, as when someone removes the PDF outside
    // the app.
    QFile::remove(gone.pdfPath);
    showApp();
    SignTemplatesScreen* screen = push();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(shows(screen, {"Gone"}));
    auto* row = named<QAbstractButton>(QStringLiteral("template-") + gone.id);
    // The notice takes the place of the file name and the number of people.
    EXPECT_EQ(row->accessibleDescription(), "The PDF of this signing template is missing.");
    QTest::mouseClick(row, Qt::LeftButton);
    drainEvents(); // what is queued has run: no wrong hand-on
    EXPECT_EQ(top<SignTemplatesScreen>(), screen) << "a template without its PDF is not handed on";

    chooseFromMenu(gone, QStringLiteral("signTplDelete"));
    ASSERT_TRUE(waitUntil([&] { return dialogOf("confirm") != nullptr; }, 3000));
    dialogOf("confirm")->accept();
    ASSERT_TRUE(shows(screen, {}));
    EXPECT_NE(named(QStringLiteral("signTplEmpty")), nullptr);
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 3000));
    // The holder is filled but the template in it is empty: the pick ended without a choice.
    EXPECT_FALSE(result->value().has_value());
}

TEST_F(SignTemplatesScreenTest, RendersTheListAndTheEmptyPanelInEachLook)
{
    const struct {
        const char* name;
        ThemeMode mode;
        const char* language;
    } looks[] = {{"light", ThemeMode::light, "en"}, {"dark", ThemeMode::dark, "en"}, {"arabic", ThemeMode::light, "ar"}};
    showApp();
    // The first round runs before anything is saved, so it shows the empty panel. The second
    // follows in the same app after two templates are stored, and each push loads the list anew.
    for (const auto& look : looks) {
        lookLike(look.mode, look.language);
        ASSERT_NE(push(), nullptr);
        settleWindow();
        keep(QStringLiteral("sign-templates-empty-") + QString::fromLatin1(look.name));
        navigator()->pop();
        settleWindow();
    }
    saved(QStringLiteral("Lease for the flat on the second floor, with the long name cut"), {"Tenant"});
    saved(QStringLiteral("Offer"), {"Buyer", "Seller", "Agent"}, QStringLiteral("Offer.pdf"));
    for (const auto& look : looks) {
        lookLike(look.mode, look.language);
        ASSERT_NE(push(), nullptr);
        settleWindow();
        keep(QStringLiteral("sign-templates-") + QString::fromLatin1(look.name));
        navigator()->pop();
        settleWindow();
    }
}

} // namespace
