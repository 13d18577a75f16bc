// The request screen as a user drives it: people, kind, order, templates,
// and the three ways to send, against the local HTTPS backend.
#include "request_signature_fixture.h"

#include "core/preference_store.h"
#include "screens/signatures/sign_templates_screen.h"
#include "services/library/shared_documents_service.h"
#include "services/platform/share_service.h"
#include "services/signatures/sign_template_service.h"
#include "support/mail_program.h"
#include "support/painted_text.h"
#include "ui/workspace/workspace_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QScrollArea>

using namespace orvel;
using orvel::testing::drainEvents;
using orvel::testing::HttpAnswer;
using orvel::testing::HttpRequest;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// Plays whole signing requests through the request screen and checks both what the user is told
// and what arrives at the backend, the mail program or the local records. Most tests open a PDF,
// fill the person rows, drop boxes for the active person and then send, reading the outcome from
// the snack bar, a dialog or the screen closing. The active row is shared state: drop() gives its
// box to whoever is active, so the order of setActive(), fillPerson(), addPerson() and drop()
// decides who owns a box. Tests that send to the backend call signIn() before showApp().
class RequestSignatureScreenTest : public orvel::testing::RequestWindowTest {
protected:
    // Leaves row i active, so boxes dropped afterwards belong to this person. The window settles
    // after the change and before the fields are looked up.
    void fillPerson(RequestSignatureScreen* screen, int i, const QString& name, const QString& email)
    {
        screen->setActive(i);
        settleWindow();
        type(screen->nameField(i), name);
        type(screen->emailField(i), email);
    }
    // Finds a button by its shown text, so it works only in the language the caller writes.
    // Returns null when no dialog is open or no button matches, which callers must check where a
    // dialog may be missing.
    QPushButton* dialogButton(const QString& text) const
    {
        auto* overlay = scope->findChild<DialogOverlay*>();
        if (!overlay || !overlay->dialog()) {
            return nullptr;
        }
        for (QPushButton* button : overlay->dialog()->findChildren<QPushButton*>()) {
            if (button->text() == text) {
                return button;
            }
        }
        return nullptr;
    }
    QList<ShareRecord> records() { return runTask(services->shared()->list()); }
};

TEST_F(RequestSignatureScreenTest, PeopleComeAndGoWithTheirBoxesAndTheKindSwapsOnlyTheDefaultMessage)
{
    showApp();
    RequestSignatureScreen* screen = open(pdfOf(1));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->sendTitle(), "Send for signature");
    EXPECT_FALSE(named(QStringLiteral("signRouteOrderRow"))) << "one person is never in order";
    // Only a name, not even an address: already one person.
    type(screen->nameField(0), QStringLiteral("Ann Lee"));
    // A row counts as a person once it holds anything; the title is neutral only while all rows
    // are blank.
    EXPECT_EQ(screen->sendTitle(), "Send to 1 person");
    EXPECT_EQ(screen->shortName(0), "ANN");

    for (int i = 1; i < 3; ++i) {
        screen->addPerson();
        EXPECT_EQ(screen->active(), i);
    }
    EXPECT_TRUE(named(QStringLiteral("signRouteOrderRow")));
    for (int i = 0; i < 3; ++i) {
        screen->setActive(i);
        // The boxes go to heights 0.2, 0.5 and 0.8, one for each person, so they do not overlap.
        drop(screen, SignFieldKind::signature, 0.5, 0.2 + 0.3 * i);
    }
    ASSERT_EQ(screen->fields().size(), 3);
    const std::shared_ptr<PlacedField> second = screen->fields().at(1);
    const std::shared_ptr<PlacedField> third = screen->fields().at(2);
    screen->setActive(2);
    screen->removePerson(0);
    ASSERT_EQ(screen->people().size(), 2);
    // The list holds shared pointers, so this also proves that the remaining boxes are the same
    // objects and not copies. Removing row 0 takes its box away and moves the others' owners from
    // 1 and 2 to 0 and 1; the active row follows its person from 2 to 1.
    EXPECT_EQ(screen->fields(), (PlacedFieldList{second, third}));
    EXPECT_EQ(second->person, 0);
    EXPECT_EQ(third->person, 1);
    EXPECT_EQ(screen->active(), 1);

    while (screen->people().size() < RequestSignatureScreen::maxPeople) {
        screen->addPerson();
    }
    EXPECT_EQ(screen->addKey()->text(), "Up to 10 people");
    EXPECT_FALSE(screen->addKey()->isEnabled());
    // Index 9 is the tenth and last row, so no other person's index changes.
    screen->removePerson(9);
    EXPECT_EQ(screen->addKey()->text(), "+ Add person · 9 of 10");
    EXPECT_TRUE(screen->addKey()->isEnabled());

    // Kept to prove that going to share mode and back restores the very same default text.
    const QString signMessage = screen->message();
    screen->setShare(true);
    EXPECT_TRUE(screen->message().startsWith("Hi,\n\nHere is the document."));
    // There are still nine people here, so it is share mode that hides the order row and not their
    // number.
    EXPECT_FALSE(named(QStringLiteral("signRouteOrderRow")));
    EXPECT_FALSE(named(QStringLiteral("signRouteSaveTemplate"))) << "no template of a share";
    EXPECT_EQ(screen->fields().size(), 2) << "the boxes wait for sign mode";
    screen->setShare(false);
    EXPECT_EQ(screen->message(), signMessage);
    // From here the message is the user's own, and a change of kind must leave it alone.
    screen->messageField()->setPlainText(QStringLiteral("Please sign by Friday."));
    screen->setShare(true);
    EXPECT_EQ(screen->message(), "Please sign by Friday.");
}

// A switch builds the page again in the new language around what the user
// did: the people, their boxes and a typed message stay; only an untouched
// default message follows the language.
TEST_F(RequestSignatureScreenTest, ALanguageSwitchKeepsPeopleBoxesAndATypedMessage)
{
    showApp();
    RequestSignatureScreen* screen = open(pdfOf(1));
    ASSERT_NE(screen, nullptr);
    type(screen->nameField(0), QStringLiteral("Ann Lee"));
    drop(screen, SignFieldKind::signature, 0.5, 0.3);
    screen->addPerson();
    const QString english = screen->message();

    setLanguage(QStringLiteral("de"));
    ASSERT_EQ(screen->people().size(), 2);
    // The page has been built again, so the field is asked for anew; a pointer taken before the
    // switch might no longer be valid.
    EXPECT_EQ(screen->nameField(0)->text(), "Ann Lee");
    EXPECT_EQ(screen->active(), 1);
    EXPECT_EQ(screen->fields().size(), 1);
    EXPECT_NE(screen->message(), english);
    EXPECT_TRUE(screen->message().startsWith(QStringLiteral("Hallo"))) << screen->message().toStdString();
    // The button is compared with the title of the moment, so a label left in the old language
    // would show up without spelling out the German text.
    EXPECT_EQ(screen->sendButton()->shownText(), screen->sendTitle());

    screen->messageField()->setPlainText(QStringLiteral("Bitte bis Freitag."));
    setLanguage(QStringLiteral("en"));
    EXPECT_EQ(screen->message(), "Bitte bis Freitag.");
    // There are two rows, but the added one is blank and does not count.
    EXPECT_EQ(screen->sendTitle(), "Send to 1 person");
}

TEST_F(RequestSignatureScreenTest, ATemplateFillsThePeopleAndBoxesAndTheLayoutSavesAsOne)
{
    SignTemplate templ;
    templ.name = QStringLiteral("Lease");
    templ.roles = {QStringLiteral("Tenant"), QStringLiteral("Landlord")};
    templ.ordered = true;
    SignField tenant;
    tenant.recipient = 0;
    tenant.x = 0.1;
    tenant.y = 0.8;
    tenant.w = 0.46;
    tenant.h = 0.085;
    SignField stray = tenant;
    // Recipient 2 does not exist among two roles (0 and 1), so this box belongs to nobody and must
    // not turn up on the screen.
    stray.recipient = 2;
    templ.fields = {tenant, stray};
    // The saved template replaces the local one because its pdfPath is needed below to check which
    // file the screen took over.
    templ = runTask(services->signTemplates()->save(templ.fields, templ.name, templ.ordered, pdfOf(1), templ.roles));
    showApp();
    RequestSignatureScreen* screen = open(pdfOf(2, QStringLiteral("Other.pdf")));
    ASSERT_NE(screen, nullptr);
    // Share mode is switched on first so that applying the template has something to undo: a
    // template always means signing.
    screen->setShare(true);
    screen->applyTemplate(templ);
    EXPECT_FALSE(screen->share());
    ASSERT_EQ(screen->people().size(), 2);
    EXPECT_EQ(screen->people().at(1).role, "Landlord");
    // Without a typed name the role stands in for the short name.
    EXPECT_EQ(screen->shortName(1), "LANDLORD");
    ASSERT_EQ(screen->fields().size(), 1);
    EXPECT_EQ(screen->fields().first()->person, 0);
    EXPECT_TRUE(screen->ordered());
    // The template brings its own PDF, which takes the place of Other.pdf.
    EXPECT_EQ(screen->file(), templ.pdfPath);

    // Saving again: roles kept, a person without one gets "Signer 3".
    screen->addPerson();
    ASSERT_TRUE(clickNamed(QStringLiteral("signRouteSaveTemplate")));
    ASSERT_TRUE(waitUntil([&] { return dialogKind() == "signTplSave"; }, 3000));
    QDialog* dialog = scope->findChild<DialogOverlay*>()->dialog();
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("signTplName"));
    EXPECT_EQ(name->text(), QFileInfo(templ.pdfPath).completeBaseName());
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("signTplRole-2"))->text(), "Signer 3");
    // Spaces alone are no name, so the dialog cannot be saved.
    name->setText(QStringLiteral("   "));
    EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("signTplSave"))->isEnabled());
    name->setText(QStringLiteral("Lease again"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("signTplSave")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return snackText() == "Saved as a signing template"; }, 5000));
    const QList<SignTemplate> saved = runTask(services->signTemplates()->list());
    // The first template is still there: saving the layout adds a second one and does not
    // overwrite the one it came from.
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.first().name, "Lease again");
    EXPECT_EQ(saved.first().roles, (QStringList{"Tenant", "Landlord", "Signer 3"}));
    EXPECT_EQ(saved.first().fields.size(), 1);
}

TEST_F(RequestSignatureScreenTest, TheVaultLeadsThroughTheTemplatesToARequestFromTheOneChosen)
{
    // A template without boxes is enough here, since only its file and its roles are followed
    // through.
    const SignTemplate lease =
        runTask(services->signTemplates()->save({}, QStringLiteral("Lease"), false, pdfOf(1), {"Tenant", "Landlord"}));
    showApp();
    unawaited(openTool(navigator(), ToolId::signatureVault), QStringLiteral("test.vault"));
    ASSERT_TRUE(clickNamed(QStringLiteral("signVaultTemplates")));
    // The screen can be up before its list is loaded, so the wait also asks for templates(); the
    // row to click exists only after that.
    ASSERT_TRUE(waitUntil([&] { return top<SignTemplatesScreen>() && top<SignTemplatesScreen>()->templates(); }, 5000));
    ASSERT_TRUE(clickNamed(QStringLiteral("template-") + lease.id));
    ASSERT_TRUE(waitUntil([&] { return top<RequestSignatureScreen>() != nullptr; }, 5000));
    RequestSignatureScreen* screen = top<RequestSignatureScreen>();
    EXPECT_EQ(screen->file(), lease.pdfPath);
    ASSERT_EQ(screen->people().size(), 2);
    EXPECT_EQ(screen->people().at(0).role, "Tenant");
    EXPECT_EQ(screen->people().at(1).role, "Landlord");
}

TEST_F(RequestSignatureScreenTest, TheRowsAreCheckedBeforeAnythingIsSent)
{
    signIn();
    showApp();
    RequestSignatureScreen* screen = open(pdfOf(1));
    ASSERT_NE(screen, nullptr);
    screen->addPerson();
    screen->addPerson();
    const struct {
        QStringList names, emails;
        QString said;
    } cases[] = {
        {{"", "", ""}, {"", "", ""}, "Enter the email address of the person who should sign."},
        {{"Ann", "", ""}, {"", "", ""}, "Add an email for Ann."},
        {{"", "", ""}, {"ann@example", "", ""}, "“ann@example” doesn’t look right."},
        {{"", "", ""}, {"ann@example.org", "", "ANN@example.org"}, "ANN@example.org is on the list twice."},
        {{"Ann", "", "Bob"}, {"ann@example.org", "", "bob@example.org"}, "Place a signature box for Ann before sending."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        // All three rows are written each time, blanks included, so nothing from the case before
        // can cause the message.
        for (int i = 0; i < 3; ++i) {
            fillPerson(screen, i, c.names.at(i), c.emails.at(i));
        }
        runTask(screen->send());
        EXPECT_EQ(snackText(), c.said);
    }
    // Only the first signer has a box: the second becomes active and is named.
    screen->setActive(0);
    drop(screen, SignFieldKind::signature, 0.5, 0.5);
    runTask(screen->send());
    EXPECT_EQ(snackText(), "Place a signature box for Bob before sending.");
    EXPECT_EQ(screen->active(), 2);
    // The blank row 1 is skipped, so rows 0 and 2 become recipients 0 and 1. Boxes refer to rows
    // on the screen but to these gapless numbers in a request.
    EXPECT_EQ(screen->recipientMap(), (QMap<int, int>{{0, 0}, {2, 1}}));
    EXPECT_EQ(sendsSeen(), 0);
}

TEST_F(RequestSignatureScreenTest, ARequestForTwoPeopleGoesToTheBackendAndARetryKeepsItsKey)
{
    signIn();
    showApp();
    const QString contract = pdfOf(2);
    RequestSignatureScreen* screen = open(contract);
    ASSERT_NE(screen, nullptr);
    // The spaces around the address are there on purpose: it must arrive without them.
    fillPerson(screen, 0, QStringLiteral("Bob Builder"), QStringLiteral(" bob@example.test "));
    drop(screen, SignFieldKind::signature, 0.5, 0.8);
    drop(screen, SignFieldKind::text, 0.5, 0.3);
    // The box just dropped is the selected one, so the caption goes to the text box.
    type(screen->placer()->labelField(), QStringLiteral("Flat number"));
    screen->addPerson();
    fillPerson(screen, 1, QString(), QStringLiteral("Carol@Example.org"));
    // Page index 1 is the second page; the next two boxes land there.
    screen->placer()->goTo(1);
    drop(screen, SignFieldKind::signature, 0.5, 0.9);
    drop(screen, SignFieldKind::date, 0.8, 0.95);
    ASSERT_TRUE(clickNamed(QStringLiteral("signRouteOrderSwitch")));
    EXPECT_TRUE(screen->ordered());
    EXPECT_EQ(screen->sendTitle(), "Send to 2 people");
    EXPECT_EQ(screen->sendSubtitle(), "One after another, then everyone gets the signed PDF");

    // The first attempt is lost on the way; the retry sends the same key.
    QStringList keys;
    bool failOnce = true;
    // Notes the key of every attempt and answers only the first with 503. Returning nullopt lets
    // the backend handle the request as usual.
    backend->intercept = [&](const HttpRequest& request) -> std::optional<HttpAnswer> {
        if (request.method == "POST" && request.path == QLatin1String("/sign-requests")) {
            keys << QString::fromLatin1(request.header("idempotency-key"));
            if (failOnce) {
                failOnce = false;
                return HttpAnswer::json(503, QJsonObject{{"message", "Try later"}});
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(clickNamed(QStringLiteral("signRouteSend")));
    ASSERT_TRUE(waitUntil([&] { return dialogKind() == "error"; }, 8000));
    // The key is stored while the outcome is open, so a retry can be recognised as the same
    // request. It has to be gone after success, or a later request could be taken for this one.
    EXPECT_TRUE(services->preferences()->contains(QString::fromLatin1(SignRequestService::pendingSendKey)));
    QPushButton* retry = dialogButton(QStringLiteral("Try again"));
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return top<RequestSignatureScreen>() == nullptr; }, 8000));
    // Bob has an account and Carol has none, hence one person in the app and an email for the
    // rest.
    EXPECT_EQ(snackText(), "Sent. 1 person has it in Orvel; the others get an email. Follow it in your Inbox.");
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys.at(0), keys.at(1));
    EXPECT_EQ(keys.at(0).size(), 32);
    EXPECT_FALSE(services->preferences()->contains(QString::fromLatin1(SignRequestService::pendingSendKey)));

    // Two attempts were made, but the one answered with 503 never reached the backend's list.
    ASSERT_EQ(backend->signing.requests.size(), 1);
    const auto& sent = backend->signing.requests.first();
    EXPECT_EQ(sent.fileName, "Contract.pdf");
    EXPECT_TRUE(sent.ordered);
    EXPECT_EQ(sent.kind, "sign");
    ASSERT_EQ(sent.recipients.size(), 2);
    EXPECT_EQ(sent.recipients.at(0).email, "bob@example.test");
    EXPECT_EQ(sent.recipients.at(0).name, "Bob Builder");
    EXPECT_EQ(sent.recipients.at(1).email, "Carol@Example.org") << "sent as typed";
    QFile original(contract);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(sent.pdf, original.readAll());
    ASSERT_EQ(sent.fields.size(), 4);
    const struct {
        int recipient;
        const char* kind;
        int page;
    } boxes[] = {{0, "signature", 0}, {0, "text", 0}, {1, "signature", 1}, {1, "date", 1}};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject field = sent.fields.at(i).toObject();
        EXPECT_EQ(field.value("recipient").toInt(), boxes[i].recipient) << i;
        EXPECT_EQ(field.value("kind").toString(), boxes[i].kind) << i;
        EXPECT_EQ(field.value("page").toInt(), boxes[i].page) << i;
    }
    EXPECT_EQ(sent.fields.at(1).toObject().value("label").toString(), "Flat number");
}

// A request that goes out while its tab is behind another is not left
// open to be sent twice: back on its tab, it says so and closes.
TEST_F(RequestSignatureScreenTest, ARequestSentWhileItsTabIsHiddenClosesWhenTheTabShowsAgain)
{
    signIn();
    showApp();
    RequestSignatureScreen* screen = open(pdfOf(1));
    ASSERT_NE(screen, nullptr);
    QPointer<Navigator> tab = navigator();
    WorkspaceController* workspace = app->workspace();
    // The home tab is -1, so this makes sure that a real tab is in front before its index is kept
    // for the way back.
    ASSERT_GE(workspace->shownTab(), 0);
    const int index = workspace->shownTab();
    fillPerson(screen, 0, QStringLiteral("Bob Builder"), QStringLiteral("bob@example.test"));
    drop(screen, SignFieldKind::signature, 0.5, 0.8);
    // The user goes to the home tab while the request is on its way.
    backend->intercept = [&](const HttpRequest& request) -> std::optional<HttpAnswer> {
        // The tab changes once the request has arrived and before it is answered, so the screen
        // learns of its success while hidden. nullopt still lets the request through.
        if (request.method == "POST" && request.path == QLatin1String("/sign-requests")) {
            workspace->showTab(-1);
        }
        return std::nullopt;
    };
    // The screen is deleted when it closes, and a QPointer then turns null, which is how the test
    // sees the closing. A plain pointer would dangle.
    QPointer<RequestSignatureScreen> held(screen);
    ASSERT_TRUE(clickNamed(QStringLiteral("signRouteSend")));
    // Seeing the request is not enough: the screen must also have finished with the answer before
    // its state is checked.
    ASSERT_TRUE(waitUntil([&] { return sendsSeen() == 1 && held && !held->busyState().busy(); }, 8000));
    EXPECT_NE(navigator(), tab.data());
    ASSERT_TRUE(held);
    // A sent request no longer counts as unsaved work, even though its screen is still open.
    EXPECT_FALSE(held->hasUnsavedWork());
    ASSERT_EQ(backend->signing.requests.size(), 1);

    workspace->showTab(index);
    ASSERT_TRUE(waitUntil([&] { return !held; }, 5000)) << "the sent request stayed open in its tab";
    EXPECT_EQ(snackText(), "Sent. It’s in their Orvel app. Follow it in your Inbox.");
    // Coming back closes the screen without sending a second time.
    EXPECT_EQ(backend->signing.requests.size(), 1);
}

TEST_F(RequestSignatureScreenTest, APdfOverTenMegabytesIsRefusedBeforeSending)
{
    signIn();
    const QString large = path(QStringLiteral("Large.pdf"));
    {
        // The inner scope closes the file, so all bytes are on disk before the screen opens it.
        QFile out(large);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(orvel::testing::numberedPdf(1));
        // Padding after a small PDF gives the size, 20 * 1024 * 1024 = 20,971,520 bytes, well over
        // the limit, with just one page to show.
        out.write(QByteArray(20 * 1024 * 1024, ' '));
    }
    showApp();
    RequestSignatureScreen* screen = open(large);
    ASSERT_NE(screen, nullptr);
    fillPerson(screen, 0, QStringLiteral("Bob"), QStringLiteral("bob@example.test"));
    drop(screen, SignFieldKind::signature, 0.5, 0.5);
    ASSERT_TRUE(clickNamed(QStringLiteral("signRouteSend")));
    ASSERT_TRUE(waitUntil([&] { return dialogKind() == "error"; }, 8000));
    EXPECT_EQ(dialogText(), "This PDF is larger than 10 MB. Compress it first.");
    EXPECT_EQ(sendsSeen(), 0);
    EXPECT_EQ(top<RequestSignatureScreen>(), screen) << "the screen stays as it was";
    // The refusal costs the user nothing: the box is still in place for another try.
    EXPECT_EQ(screen->fields().size(), 1);
    QFile::remove(large);
}

TEST_F(RequestSignatureScreenTest, EmailAndShareFileACopyOnlyWhenTheDocumentLeftThisComputer)
{
    showApp();
    RequestSignatureScreen* screen = open(pdfOf(1));
    ASSERT_NE(screen, nullptr);
    // The look-up of a mail program ends at once here: what is queued has run, with no late offer.
    drainEvents();
    EXPECT_FALSE(screen->emailOffered()) << "no mail program here";
    EXPECT_FALSE(named(QStringLiteral("signRouteEmailInstead")));

    // The share sheet dismissed: nothing is left behind.
    fillPerson(screen, 0, QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
    runTask(screen->handOver(false));
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }, 5000));
    EXPECT_TRUE(records().isEmpty());
    EXPECT_EQ(top<RequestSignatureScreen>(), screen);
    navigator()->pop();
    settleWindow();

    // The failing exit code comes first. The single record expected after the second round then
    // also proves that the first round left none.
    for (const int exitCode : {3, 0}) {
        SCOPED_TRACE(exitCode);
        // The mail program is installed before the screen opens, and the offer is waited for
        // because the look-up may end later than open().
        orvel::testing::installMailProgram(services->share(), path(QStringLiteral("mail")), exitCode);
        screen = open(pdfOf(1));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitUntil([&] { return screen->emailOffered(); }, 5000));
        EXPECT_TRUE(named(QStringLiteral("signRouteEmailInstead")));
        // The bad address belongs to the first of two people; one wrong address is enough to stop
        // the whole email, before any record is written.
        fillPerson(screen, 0, QStringLiteral("Ann"), QStringLiteral("ann@example"));
        screen->addPerson();
        fillPerson(screen, 1, QStringLiteral("Bob"), QStringLiteral("bob@example.org"));
        ASSERT_TRUE(clickNamed(QStringLiteral("signRouteEmailInstead")));
        EXPECT_EQ(snackText(), "An email address doesn’t look right.");
        EXPECT_TRUE(records().isEmpty());
        fillPerson(screen, 0, QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
        ASSERT_TRUE(clickNamed(QStringLiteral("signRouteEmailInstead")));
        if (exitCode != 0) {
            ASSERT_TRUE(waitUntil([&] { return dialogKind() == "error"; }, 8000));
            EXPECT_EQ(dialogText(), "No email account is set up on this device. Use Share instead.");
            EXPECT_TRUE(records().isEmpty()) << "the refused draft takes its record back";
            dialogButton(QStringLiteral("OK"))->click();
            // The dialog has to be gone before the screen is popped, or the pop could meet the
            // dialog instead.
            ASSERT_TRUE(waitUntil([&] { return dialogKind().isEmpty(); }, 10000))
                << "the " << dialogKind().toStdString() << " dialog stayed open";
            navigator()->pop();
            settleWindow();
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return top<RequestSignatureScreen>() == nullptr; }, 8000));
        EXPECT_EQ(snackText(), "Sent. Track it in your Inbox.");
        const QList<ShareRecord> filed = records();
        ASSERT_EQ(filed.size(), 1);
        EXPECT_EQ(filed.first().status, ShareStatus::needsSignature);
        EXPECT_EQ(filed.first().recipientName, "Ann, Bob");
        EXPECT_EQ(filed.first().recipientEmail, "ann@example.org, bob@example.org");
        const QStringList arguments = orvel::testing::mailProgramArguments(path(QStringLiteral("mail")));
        // The record's title is used for the subject, so the draft and the Inbox entry name the
        // same document.
        EXPECT_EQ(arguments.mid(0, 3), (QStringList{"--utf8", "--subject", "Signature requested: " + filed.first().title}));
        EXPECT_TRUE(arguments.contains(filed.first().filePath));
        // Each address is an argument of its own at the end, while the record joins them with a
        // comma.
        EXPECT_EQ(arguments.mid(arguments.size() - 2), (QStringList{"ann@example.org", "bob@example.org"}));
    }
}

TEST_F(RequestSignatureScreenTest, RendersTheEmptyScreenAndARequestForTwo)
{
    const QString contract = pdfOf(3);
    const struct {
        const char* name;
        ThemeMode mode;
        const char* language;
    } looks[] = {{"light", ThemeMode::light, "en"}, {"dark", ThemeMode::dark, "en"}, {"arabic", ThemeMode::light, "ar"}};
    showApp();
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        lookLike(look.mode, look.language);
        const QString suffix = QStringLiteral("-") + QString::fromLatin1(look.name);
        RequestSignatureScreen* empty = open(std::nullopt);
        ASSERT_NE(empty, nullptr);
        settleWindow();
        keep(QStringLiteral("request-signature-empty") + suffix);
        // The expected words are English, so the Arabic look is only drawn and not searched for
        // them.
        if (QLatin1String(look.language) == QLatin1String("en")) {
            // The header names the tool.
            const QStringList painted = orvel::testing::paintedLines(empty);
            EXPECT_TRUE(painted.contains(QStringLiteral("Request signature"))) << painted.join('|').toStdString();
            EXPECT_FALSE(painted.contains(QStringLiteral("Route")));
        }
        navigator()->pop();
        settleWindow();
        RequestSignatureScreen* screen = open(contract);
        ASSERT_NE(screen, nullptr);
        fillPerson(screen, 0, QStringLiteral("Bob Builder"), QStringLiteral("bob@example.test"));
        drop(screen, SignFieldKind::signature, 0.5, 0.75);
        drop(screen, SignFieldKind::text, 0.3, 0.4);
        screen->addPerson();
        fillPerson(screen, 1, QStringLiteral("Carol"), QStringLiteral("carol@example.org"));
        drop(screen, SignFieldKind::initials, 0.8, 0.9);
        screen->setOrdered(true);
        // Carol was active for her box; going back to row 0 shows the first person's card in the
        // picture.
        screen->setActive(0);
        // Pages are drawn in the background, so without this wait the picture could show an empty
        // page.
        ASSERT_TRUE(waitUntil([&] { return screen->placer()->hasImageOf(0); }, 5000));
        screen->findChild<QScrollArea*>()->ensureWidgetVisible(screen->placer(), 0, 0);
        settleWindow();
        keep(QStringLiteral("request-signature") + suffix);
        // Each look opens its screens anew, so this one is closed before the theme and the
        // language change.
        navigator()->pop();
        settleWindow();
    }
}

} // namespace
