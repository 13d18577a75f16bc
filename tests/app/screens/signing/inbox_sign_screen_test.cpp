// The inbox signing screen as Bob uses it on a request Ada sent him through
// the local backend. This binary runs against a private keyring, set up here
// for all of its tests.
#include "inbox_sign_fixture.h"

#include "core/async_tasks.h"
#include "screens/library/open_document.h"
#include "screens/shared/shared_screen.h"
#include "screens/signatures/place_signature_screen.h"
#include "screens/signatures/sign_pdf_screen.h"
#include "screens/signatures/signature_panel.h"
#include "screens/signatures/signature_vault_screen.h"
#include "screens/signing/signature_screens.h"
#include "services/library/shared_documents_service.h"
#include "services/pdf/pdf_stamp.h"
#include "services/signatures/signature_vault_service.h"
#include "ui/flow/tool_launcher.h"
#include "ui/workspace/workspace_controller.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace orvel;
using orvel::testing::adaEmail;
using orvel::testing::bobEmail;
using orvel::testing::drainEvents;
using orvel::testing::HttpAnswer;
using orvel::testing::HttpRequest;
using orvel::testing::runTask;
using orvel::testing::TestSigningBackend;
using orvel::testing::waitUntil;

namespace {

// Googletest sets a registered environment up before the first test and takes ownership of it. The
// variable exists to have the registration run while the program starts, before the tests do;
// nothing reads it or should delete it.
const auto* const signingScreensKeyring = ::testing::AddGlobalTestEnvironment(new orvel::testing::PrivateKeyring);

// Opens the signing screen for an inbox item and looks at the matching entry in the backend. The
// tests mostly run in the same order: send as Ada, sign in as Bob, show the window, open the item.
class InboxSignScreenTest : public orvel::testing::SigningWindowTest {
protected:
    // Opens the screen for item; answered receives the route's result.
    InboxSignScreen* open(const InboxItem& item, std::shared_ptr<std::optional<bool>> answered)
    {
        // The optional stays empty while the screen is open, which lets a test tell "not answered
        // yet" from an answer of false. Being shared, it also outlives a test that stops early.
        QCoro::connect(InboxSignScreen::answer(navigator(), item), app, [answered](bool result) { *answered = result; });
        waitUntil([&] { return top<InboxSignScreen>() != nullptr; }, 3000);
        return top<InboxSignScreen>();
    }
    const TestSigningBackend::Recipient& bobOnBackend()
    {
        // A reference into the backend's own data, so each call sees the current state. It fits
        // tests that send a single request with Bob as the first recipient.
        return backend->signing.requests.first().recipients.first();
    }
};

// The longest path: each check on the slide, the signing itself, what reached the backend, and
// finally the signed copy saved to the library and read back.
TEST_F(InboxSignScreenTest, BobFillsHisBoxesDrawsASignatureAndSignsWithASlide)
{
    const QString pdf = contract();
    // Given as fractions of the page and named because it is used again below, for stamping the
    // copy and for measuring ink in it.
    const QRectF signatureBox(0.50, 0.80, 0.40, 0.12);
    sendAsAda(pdf, {person(bobEmail, QStringLiteral("Bob Builder"))},
              {box(0, SignFieldKind::checkbox, 0, {0.1, 0.6, 0.05, 0.04}, QStringLiteral("I have read the terms")),
               box(0, SignFieldKind::signature, 1, signatureBox),
               box(0, SignFieldKind::text, 1, {0.1, 0.70, 0.4, 0.05}, QStringLiteral("Company")),
               box(0, SignFieldKind::text, 1, {0.1, 0.62, 0.4, 0.05}, std::nullopt, false),
               box(0, SignFieldKind::checkbox, 1, {0.1, 0.55, 0.05, 0.04}, QStringLiteral("Send me a copy"), false)});
    signInAs(bobEmail);
    showApp();
    auto answered = std::make_shared<std::optional<bool>>();
    InboxSignScreen* screen = open(firstInboxItem(), answered);
    ASSERT_NE(screen, nullptr);

    // Boxes hold pages from 0, the text counts them from 1: pages 0 and 1 read as "1, 2".
    EXPECT_EQ(screen->subtitle(), "For Ada Lovelace · Your fields on pages 1, 2");
    EXPECT_EQ(screen->signerName(), "Bob Builder") << "the name starts as the account's";
    EXPECT_EQ(named(QStringLiteral("inboxSignPlace")), nullptr) << "a signature box says where it goes";
    EXPECT_NE(named(QStringLiteral("inboxSignMessage")), nullptr);
    // Five boxes were sent; the signature box is not something to fill in, which leaves four.
    ASSERT_EQ(screen->fills().size(), 4);
    QStringList labels;
    for (const SignField& field : screen->fills()) {
        labels << screen->fillLabel(field);
    }
    // The order is that of the request, not the height on the page. A box without a label is named
    // after its kind and page, and boxes that are not required say so.
    EXPECT_EQ(labels, (QStringList{"I have read the terms", "Company", "Text on page 2 (optional)",
                                   "Send me a copy (optional)"}));

    // Each check in turn stops the slide with its own notice and sends nothing.
    slideToSign();
    // The slide checks in a fixed order: signature, name, required boxes, consent. Each step below
    // mends one of them and expects the notice of the next.
    EXPECT_EQ(snackText(), "Add your signature first.");
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignSignatureArea")));
    auto* pad = top<SignaturePadScreen>();
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(pad->offersPhoto());
    ASSERT_TRUE(drawSignature(screen));
    ASSERT_TRUE(screen->signature().has_value());
    EXPECT_TRUE(QFileInfo(*screen->signature()).isFile());

    // Blanks alone do not count as a name. The next attempt adds blanks around a real one, and
    // they are gone in what the backend receives.
    type(named<QLineEdit>(QStringLiteral("inboxSignName")), QStringLiteral("   "));
    slideToSign();
    EXPECT_EQ(snackText(), "Type your full name.");
    type(named<QLineEdit>(QStringLiteral("inboxSignName")), QStringLiteral("  Bob Builder "));
    // The id is kept because it serves twice: in the name of the input field, and as the key of
    // the value sent.
    const QString company = screen->fills().at(1).id.value();
    type(named<QLineEdit>(QStringLiteral("fill-") + company), QStringLiteral("   "));
    slideToSign();
    EXPECT_EQ(snackText(), "Fill in the required fields first.") << "spaces fill nothing";
    type(named<QLineEdit>(QStringLiteral("fill-") + company), QStringLiteral("Acme Ltd"));
    slideToSign();
    EXPECT_EQ(snackText(), "Fill in the required fields first.") << "the required tick box";
    ASSERT_TRUE(clickNamed(QStringLiteral("fill-") + screen->fills().at(0).id.value()));
    slideToSign();
    // Consent comes last, so reaching this notice means that the other three checks have passed.
    EXPECT_EQ(snackText(), "Turn on the switch to agree to sign electronically.");
    // None of the five slides so far has changed anything on the backend.
    EXPECT_EQ(bobOnBackend().status, "sent");

    // A tap on the consent text turns the switch on.
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignConsentText")));
    EXPECT_TRUE(screen->consent());
    keep(QStringLiteral("inbox_sign_filled_light"));
    auto* scroll = named<QScrollArea>(QStringLiteral("inboxSignScroll"));
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    keep(QStringLiteral("inbox_sign_filled_lower_light"));
    // Changing theme and language with everything filled in also shows that the entries survive
    // it: the slide after these pictures works without typing anything again.
    lookLike(ThemeMode::dark, "en");
    keep(QStringLiteral("inbox_sign_filled_dark"));
    lookLike(ThemeMode::light, "ar");
    keep(QStringLiteral("inbox_sign_filled_ar"));
    lookLike(ThemeMode::light, "en");

    slideToSign();
    ASSERT_TRUE(waitUntil([&] { return answered->has_value(); }, 10000));
    // The first star opens the shared pointer, the second the optional.
    EXPECT_TRUE(**answered);
    EXPECT_EQ(snackText(), "Signed. Everyone has signed: save the signed copy from your Inbox.");
    const TestSigningBackend::Recipient& bob = bobOnBackend();
    EXPECT_EQ(bob.status, "signed");
    EXPECT_EQ(bob.signerName, "Bob Builder");
    // The sender's signature box already says where the signature goes, so no place is sent along.
    EXPECT_FALSE(bob.placement.has_value());
    const InboxItem signedItem = firstInboxItem();
    // The boxes are recognised by label and the expected values keyed by id, because the ids are
    // not known when the request is written.
    QJsonObject expected;
    for (const SignField& field : signedItem.fields) {
        if (field.label == QStringLiteral("I have read the terms")) {
            expected.insert(*field.id, true);
        } else if (field.label == QStringLiteral("Company")) {
            expected.insert(*field.id, QStringLiteral("Acme Ltd"));
        } else if (field.label == QStringLiteral("Send me a copy")) {
            expected.insert(*field.id, false);
        }
    }
    EXPECT_EQ(bob.values, expected) << "an empty optional text box is left out, an unticked box is false";
    QImage drawn;
    ASSERT_TRUE(drawn.loadFromData(bob.signaturePng, "PNG"));
    EXPECT_GT(inked(drawn.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32), {0, 0, 1, 1}),
              0.0)
        << "the drawn ink went to the backend";

    // The backend's signed copy carries that signature in the box and the
    // company as text; saving it keeps it in the library, where the engine reads both.
    const QString png = path(QStringLiteral("sent-signature.png"));
    QFile out(png);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bob.signaturePng);
    out.close();
    const PageRect rect{signatureBox.x(), signatureBox.y(), signatureBox.width(), signatureBox.height()};
    // Plays the backend's part: the signature Bob sent is stamped into the box on the second page,
    // page 1 counted from 0.
    const QString stamped = runTask(
        services->pdf()->stamp(pdf, {PdfStamp{1, png, rect, 1}}, QStringLiteral("signed"), QString(), JobContext()));
    // One list of text runs per page. The first page's stays empty and the second page gets the
    // company name.
    QList<QList<HiddenTextRun>> runs(2);
    runs[1].append(HiddenTextRun{bob.values.value(company).toString(), 10, 120, 60, 10});
    const QString withText = runTask(services->pdf()->addHiddenText(stamped, runs, JobContext()));
    QFile signedFile(withText);
    ASSERT_TRUE(signedFile.open(QIODevice::ReadOnly));
    const QByteArray signedBytes = signedFile.readAll();
    // The bytes are captured by value, so the backend's answer does not depend on this test's
    // local variables.
    backend->signing.signedDocument = [signedBytes](const TestSigningBackend::Request&) { return signedBytes; };
    ASSERT_TRUE(signedItem.signedCopy);
    const QString kept = runTask(services->inbox()->saveSigned(signedItem));
    const QImage page = rendered(kept, 1, 600);
    // Measures a little inside the box, x from 0.52 to 0.88 and y from 0.81 to 0.91, so that marks
    // along its edges do not count.
    const QRectF inside = signatureBox.adjusted(0.02, 0.01, -0.02, -0.01);
    EXPECT_GT(inked(page, inside), 0.01);
    // The unsigned PDF is measured in the same area and has to be blank there; otherwise the ink
    // found in the kept copy would prove nothing.
    EXPECT_LT(inked(rendered(pdf, 1, 600), inside), 0.001);
    const QStringList texts = runTask(services->pdf()->pageTexts(kept, {}));
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts.at(1).contains(QStringLiteral("Acme Ltd"))) << texts.at(1).toStdString();
}

// With no boxes the screen has to offer what they would have settled: a look at the document and a
// place for the signature.
TEST_F(InboxSignScreenTest, WithoutASignatureBoxTheSignerReadsAndChoosesThePlace)
{
    const QString pdf = contract();
    sendAsAda(pdf, {person(bobEmail, QStringLiteral("Bob Builder"))}, {});
    signInAs(bobEmail);
    showApp();
    auto answered = std::make_shared<std::optional<bool>>();
    InboxSignScreen* screen = open(firstInboxItem(), answered);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->fieldLine(), "");
    EXPECT_EQ(screen->subtitle(), "For Ada Lovelace");
    EXPECT_EQ(named(QStringLiteral("inboxSignFill")), nullptr);
    auto* where = named<KitLabel>(QStringLiteral("inboxSignPlaceLabel"));
    ASSERT_NE(where, nullptr);
    // This is the place used as long as the signer chooses none.
    EXPECT_EQ(where->text(), "Bottom of the last page");

    // A place cannot be chosen before there is a signature to put there; the notice is the same
    // one the slide gives.
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignChoosePlace")));
    EXPECT_EQ(snackText(), "Add your signature first.");
    EXPECT_FALSE(screen->wasRead());

    // Reading is offered: the document opens in the document screen.
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignPage")));
    ASSERT_TRUE(waitUntil([&] { return navigator()->top()->name() == QLatin1String(documentScreenRouteName); }, 10000));
    EXPECT_TRUE(screen->wasRead());
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return top<InboxSignScreen>() == screen; }, 3000));

    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignDraw")));
    ASSERT_TRUE(drawSignature(screen));
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignChoosePlace")));
    ASSERT_TRUE(waitUntil([&] { return top<PlaceSignatureScreen>() != nullptr; }, 10000))
        << topName().toStdString() << " " << dialogKind().toStdString() << " " << snackText().toStdString();
    auto* placing = top<PlaceSignatureScreen>();
    // The document has to be loaded before goTo() can turn to one of its pages.
    ASSERT_TRUE(waitUntil([&] { return placing->loaded(); }, 10000));
    // Picks the first of the two pages, so the result cannot be mistaken for the default on the
    // last one.
    placing->goTo(0);
    ASSERT_TRUE(clickNamed(QStringLiteral("signPlaceUse")));
    ASSERT_TRUE(waitUntil([&] { return screen->place().has_value(); }, 3000));
    EXPECT_EQ(screen->place()->page, 0);
    // Page 0 in the stored place reads as "Page 1" on the label.
    EXPECT_EQ(where->text(), "Page 1 · where you put it");
    EXPECT_EQ(named<QAbstractButton>(QStringLiteral("inboxSignChoosePlace"))->accessibleName(),
              "Choose where your signature goes");
    // The visible caption is now short, while the accessible name tells a screen reader the whole
    // purpose.
    EXPECT_EQ(named<QAbstractButton>(QStringLiteral("inboxSignChoosePlace"))->text(), "MOVE");
    // Counts requests for this item's PDF on the backend: it was opened for reading and again for
    // placing.
    const int downloads = backend->count(QStringLiteral("/inbox/") + firstInboxItem().id + QStringLiteral("/document.pdf"));
    EXPECT_EQ(downloads, 1) << "the document fetched for reading serves the placing too";

    // A new signature asks for its place again.
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignDraw")));
    ASSERT_TRUE(drawSignature(screen));
    // A place belongs to the picture it was chosen for, so a new drawing clears it and the label
    // goes back to the default.
    EXPECT_FALSE(screen->place().has_value());
    EXPECT_EQ(where->text(), "Bottom of the last page");
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignChoosePlace")));
    ASSERT_TRUE(waitUntil([&] { return top<PlaceSignatureScreen>() != nullptr; }, 10000));
    ASSERT_TRUE(clickNamed(QStringLiteral("signPlaceUse")));
    ASSERT_TRUE(waitUntil([&] { return screen->place().has_value(); }, 3000));
    // A copy taken while the screen is open, to compare with what the backend received after it
    // has closed.
    const SignaturePlace place = *screen->place();

    screen->setConsent(true);
    slideToSign();
    ASSERT_TRUE(waitUntil([&] { return answered->has_value(); }, 10000));
    const TestSigningBackend::Recipient& bob = backend->signing.requests.first().recipients.first();
    ASSERT_TRUE(bob.placement.has_value());
    // The place goes out as it was chosen: the page still counted from 0, and x unchanged.
    EXPECT_EQ(bob.placement->value(QStringLiteral("page")).toInt(), place.page);
    EXPECT_DOUBLE_EQ(bob.placement->value(QStringLiteral("x")).toDouble(), place.x);
    EXPECT_TRUE(bob.values.isEmpty());
}

TEST_F(InboxSignScreenTest, TheSavedDefaultSignatureIsTakenAndTextBoxesKeepNoControlCharacters)
{
    QImage ink(200, 80, QImage::Format_ARGB32);
    ink.fill(QColor(0x11, 0x11, 0x11));
    const QString inkFile = path(QStringLiteral("ink.png"));
    ink.save(inkFile);
    const QString pdf = contract();
    sendAsAda(pdf, {person(bobEmail, QStringLiteral("Bob Builder"))},
              {box(0, SignFieldKind::text, 0, {0.1, 0.7, 0.4, 0.05}, QStringLiteral("Reference"))});
    signInAs(bobEmail);
    // Added after Bob has signed in, so it is stored as his, and as his first signature it is also
    // the default.
    const SignatureAsset saved =
        runTask(services->signatures()->add(inkFile, QStringLiteral("Bob"), SignatureAssetType::signature));
    showApp();
    auto answered = std::make_shared<std::optional<bool>>();
    InboxSignScreen* screen = open(firstInboxItem(), answered);
    ASSERT_NE(screen, nullptr);
    // The default is fetched after the screen opens, so it may not be there on the first look.
    ASSERT_TRUE(waitUntil([&] { return screen->signature().has_value(); }, 3000));
    EXPECT_EQ(*screen->signature(), saved.filePath);
    // The caption shows that there is already a signature to replace.
    EXPECT_EQ(named<QAbstractButton>(QStringLiteral("inboxSignDraw"))->text(), "REDRAW");

    // The saved key opens the vault to pick from.
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignSaved")));
    ASSERT_TRUE(waitUntil([&] { return top<SignatureVaultScreen>() != nullptr; }, 3000));
    EXPECT_TRUE(top<SignatureVaultScreen>()->pickMode());
    // Leaves the vault without picking; the default taken earlier has to stay, as the size check
    // at the end confirms.
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return top<InboxSignScreen>() == screen; }, 3000));

    const QString reference = screen->fills().first().id.value();
    auto* field = named<QLineEdit>(QStringLiteral("fill-") + reference);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // The tab, the bell and the line break are dropped, which leaves "AB1234" followed by 300 x.
    // Of these 306 characters the box keeps 200, so the last 106 are cut off.
    QApplication::clipboard()->setText(QStringLiteral("AB\t12\u0007\n34") + QString(300, QLatin1Char('x')));
    field->paste();
    QApplication::processEvents();
    EXPECT_EQ(field->text().left(8), "AB1234xx");
    EXPECT_EQ(field->text().size(), 200);
    // The value to be sent has to follow a paste just as it follows typing.
    EXPECT_EQ(screen->values().value(reference).toString(), field->text());

    screen->setConsent(true);
    slideToSign();
    ASSERT_TRUE(waitUntil([&] { return answered->has_value(); }, 10000));
    QImage sent;
    ASSERT_TRUE(sent.loadFromData(backend->signing.requests.first().recipients.first().signaturePng, "PNG"));
    EXPECT_EQ(sent.size(), ink.size()) << "the saved image went as it is";
    EXPECT_TRUE(QFileInfo(saved.filePath).isFile()) << "a saved signature stays in the vault";
}

// Three owners meet on one computer: nobody signed in, Ada and Bob. Each picture has its own size,
// so the one that is sent can be told apart by its dimensions.
TEST_F(InboxSignScreenTest, ASecondAccountSignsWithItsOwnSignatureNeverTheFirstOnes)
{
    const auto inkOf = [this](QSize size, const QString& name) {
        QImage ink(size, QImage::Format_ARGB32);
        ink.fill(QColor(0x11, 0x11, 0x11));
        const QString file = path(name);
        ink.save(file);
        return file;
    };
    // One made while nobody was signed in, and Ada's own.
    runTask(services->auth()->signOut());
    // Stored with nobody signed in, so it belongs to the computer and not to an account.
    const SignatureAsset computers =
        runTask(services->signatures()->add(inkOf({120, 40}, QStringLiteral("signed-out.png")), QStringLiteral("Desk"),
                                            SignatureAssetType::signature));
    const QString pdf = contract();
    sendAsAda(pdf, {person(bobEmail, QStringLiteral("Bob Builder"))}, {});
    // sendAsAda() has left Ada signed in, which makes this item hers; moving this line below
    // signInAs(bobEmail) would make it Bob's.
    const SignatureAsset adas = runTask(services->signatures()->add(inkOf({300, 60}, QStringLiteral("ada.png")),
                                                                    QStringLiteral("Ada"), SignatureAssetType::signature));
    signInAs(bobEmail);
    showApp();
    auto answered = std::make_shared<std::optional<bool>>();
    InboxSignScreen* screen = open(firstInboxItem(), answered);
    ASSERT_NE(screen, nullptr);
    // Waits for the lookup to finish. A missing signature means something only then, as before
    // that it could just be late.
    ASSERT_TRUE(waitUntil([&] { return screen->defaultLoaded(); }, 3000));
    EXPECT_EQ(screen->signature(), std::nullopt) << "no signature of another account, nor of the computer";
    EXPECT_EQ(screen->signerName(), "Bob Builder");

    // The saved key asks once about the computer's items; Ada's never show.
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignSaved")));
    // The question appears because the computer has an item and Bob's account has not yet said
    // whether to use it.
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("signVaultComputerUse")) != nullptr; }, 3000));
    keep(QStringLiteral("inbox_sign_computer_signatures_question"));
    ASSERT_TRUE(clickNamed(QStringLiteral("signVaultComputerUse")));
    auto* vault = top<SignatureVaultScreen>();
    ASSERT_NE(vault, nullptr);
    ASSERT_TRUE(waitUntil([&] { return vault->items().has_value(); }, 3000));
    ASSERT_EQ(vault->items()->size(), 1);
    // One item, and it is the computer's: Bob's yes does not bring in Ada's.
    EXPECT_EQ(vault->items()->first().id, computers.id);
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return top<InboxSignScreen>() == screen; }, 3000));

    // Bob draws his own and signs: his picture goes, under his name.
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignDraw")));
    ASSERT_TRUE(drawSignature(screen));
    EXPECT_NE(*screen->signature(), adas.filePath);
    screen->setConsent(true);
    keep(QStringLiteral("inbox_sign_second_account"));
    slideToSign();
    ASSERT_TRUE(waitUntil([&] { return answered->has_value(); }, 10000));
    const TestSigningBackend::Recipient& bob = bobOnBackend();
    EXPECT_EQ(bob.signerName, "Bob Builder");
    QImage sent;
    ASSERT_TRUE(sent.loadFromData(bob.signaturePng, "PNG"));
    EXPECT_NE(sent.size(), QSize(300, 60)) << "Ada's saved signature went under Bob's name";
    EXPECT_TRUE(QFileInfo(adas.filePath).isFile()) << "Ada's item stays hers";
}

// Sign PDF's panel lists the vault as the vault screen does: the computer's
// signatures join an account's only after its own answer to the question.
TEST_F(InboxSignScreenTest, SignPdfsPanelAsksEachAccountAboutTheComputersSignatures)
{
    // The signature has to be stored with nobody signed in, or there would be no question to ask.
    runTask(services->auth()->signOut());
    QImage ink(120, 40, QImage::Format_ARGB32);
    ink.fill(QColor(0x11, 0x11, 0x11));
    ink.save(path(QStringLiteral("desk.png")));
    const SignatureAsset computers = runTask(services->signatures()->add(
        path(QStringLiteral("desk.png")), QStringLiteral("Desk"), SignatureAssetType::signature));
    const QString pdf = contract();
    // Done before the tool is opened below, so that its screens are known by then.
    registerSignatureScreens();
    signInAs(bobEmail);
    showApp();
    const auto openPanel = [&]() -> SignaturePanel* {
        WorkspaceController* workspace = app->workspace();
        // Closes the open tabs so that the tool starts with a new panel. The count stops after
        // eight rounds, so a tab that will not close cannot hang the test.
        for (int left = 8; left > 0 && !workspace->tabs().isEmpty(); --left) {
            runTask(workspace->closeTab(0));
        }
        // Not awaited, because the panel is looked for while the tool is still open.
        unawaited(openTool(navigator(), ToolId::signPdf, pdf), QStringLiteral("test.openTool"));
        SignaturePanel* panel = nullptr;
        // The condition also stores the panel it finds, so the pointer is filled when the wait
        // succeeds and stays null when it runs out.
        waitUntil([&] { return top<SignPdfScreen>() && (panel = top<SignPdfScreen>()->findChild<SignaturePanel*>()); },
                  10000);
        if (!panel) {
            ADD_FAILURE() << "top " << topName().toStdString() << " dialog " << dialogKind().toStdString();
        }
        return panel;
    };
    const struct {
        const char* account;
        QString email;
        const char* answer;
        qsizetype listed;
    } cases[] = {
        {"Bob keeps his own", bobEmail, "signVaultComputerSkip", 0},
        {"Ada takes the computer's", adaEmail, "signVaultComputerUse", 1},
    };
    // The order matters: Bob refuses first, and Ada must still be asked, which shows that an
    // answer holds for one account and not for the computer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        signInAs(c.email);
        SignaturePanel* panel = openPanel();
        ASSERT_NE(panel, nullptr);
        // The question has to be on screen before the list is looked at; an empty list might
        // otherwise just mean that nothing had loaded.
        ASSERT_TRUE(waitUntil([&] { return named(QString::fromLatin1(c.answer)) != nullptr; }, 5000));
        EXPECT_FALSE(panel->items().has_value()) << "listed before the question was answered";
        ASSERT_TRUE(clickNamed(QString::fromLatin1(c.answer)));
        ASSERT_TRUE(waitUntil([&] { return panel->items().has_value(); }, 5000));
        // Skipping gives an empty list and using gives one item. In both cases the list counts as
        // loaded once the question is answered.
        ASSERT_EQ(panel->items()->size(), c.listed);
        if (c.listed) {
            EXPECT_EQ(panel->items()->first().id, computers.id);
        }
        // Answered once: the next Sign PDF lists at once.
        panel = openPanel();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(waitUntil([&] { return panel->items().has_value(); }, 5000));
        // Checked after the items have loaded, when a question would already have held them back.
        EXPECT_EQ(named(QString::fromLatin1(c.answer)), nullptr);
        EXPECT_EQ(panel->items()->size(), c.listed);
    }
}

// The signing history follows the same rule: what was signed or shared
// while nobody was signed in shows to an account only after its answer.
TEST_F(InboxSignScreenTest, HistoryMadeSignedOutShowsToAnAccountOnlyAfterItsAnswer)
{
    runTask(services->auth()->signOut());
    // Added with nobody signed in, so this record is the computer's, while the one below is added
    // as Bob.
    const ShareRecord computers = runTask(services->shared()->add(contract(), ShareStatus::signed_));
    signInAs(bobEmail);
    const ShareRecord bobs = runTask(services->shared()->add(pdfOf(1, QStringLiteral("Lease.pdf")), ShareStatus::sent));
    showApp();
    unawaited(SharedScreen::open(app), QStringLiteral("test open shared"));
    ASSERT_TRUE(waitUntil([&] { return top<SharedScreen>() != nullptr; }, 5000));
    SharedScreen* shared = top<SharedScreen>();
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("sharedComputerShow")) != nullptr; }, 5000));
    // Unlike the Sign PDF panel, this screen lists the account's own records while the question is
    // still open.
    ASSERT_TRUE(waitUntil([&] { return shared->records().has_value(); }, 5000));
    ASSERT_EQ(shared->records()->size(), 1) << "the computer's record showed before the answer";
    EXPECT_EQ(shared->records()->first().id, bobs.id);
    keep(QStringLiteral("shared_computer_records_question"));
    ASSERT_TRUE(clickNamed(QStringLiteral("sharedComputerShow")));
    // Saying yes reloads the list in place: it grows from one record to two without the screen
    // being opened again.
    ASSERT_TRUE(waitUntil([&] { return shared->records() && shared->records()->size() == 2; }, 5000));

    // Ada was never asked: she sees none of it.
    signInAs(adaEmail);
    // Asks the service directly after the change of account, so the result does not depend on what
    // the open screen happens to show.
    const QList<ShareRecord> adas = runTask(services->shared()->list());
    EXPECT_TRUE(std::none_of(adas.begin(), adas.end(), [&](const ShareRecord& r) { return r.id == computers.id; }));
    // The offer still stands for Ada, so Bob's answer was not taken as hers.
    EXPECT_TRUE(runTask(services->shared()->offersComputerRecords()));
}

TEST_F(InboxSignScreenTest, AFailedSignatureKeepsEverythingAndTryingAgainSigns)
{
    sendAsAda(contract(), {person(bobEmail, QStringLiteral("Bob Builder"))},
              {box(0, SignFieldKind::signature, 0, {0.5, 0.8, 0.4, 0.12}),
               box(0, SignFieldKind::text, 0, {0.1, 0.7, 0.4, 0.05}, QStringLiteral("Company"))});
    signInAs(bobEmail);
    showApp();
    auto answered = std::make_shared<std::optional<bool>>();
    InboxSignScreen* screen = open(firstInboxItem(), answered);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignDraw")));
    ASSERT_TRUE(drawSignature(screen));
    const QString company = screen->fills().first().id.value();
    type(named<QLineEdit>(QStringLiteral("fill-") + company), QStringLiteral("Acme Ltd"));
    screen->setConsent(true);
    const QString signature = *screen->signature();
    // The handler below counts this down through a reference, so it has to live as long as
    // requests can arrive.
    int refusals = 1;
    backend->intercept = [&refusals](const HttpRequest& request) -> std::optional<HttpAnswer> {
        // Refuses just the first attempt to sign. Other requests, and the second attempt, get no
        // answer here and go on to the backend as usual.
        if (request.path.endsWith(QStringLiteral("/sign")) && refusals > 0) {
            --refusals;
            return HttpAnswer::json(503, QJsonObject{{QStringLiteral("error"), QStringLiteral("Signing is paused.")}});
        }
        return std::nullopt;
    };

    slideToSign();
    ASSERT_TRUE(waitUntil([&] { return dialogOf("error") != nullptr; }, 10000));
    // The route has not returned a result, so the screen is still open behind the error.
    EXPECT_FALSE(answered->has_value());
    EXPECT_EQ(screen->signature(), signature);
    EXPECT_TRUE(screen->consent());
    EXPECT_EQ(screen->values().value(company).toString(), "Acme Ltd");
    // Nothing has been answered yet as far as the inbox is concerned; a refused attempt must not
    // count as a change.
    EXPECT_EQ(services->inbox()->changes(), 0);
    QPushButton* retry = nullptr;
    for (QPushButton* button : dialogOf("error")->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Try again")) {
            retry = button;
        }
    }
    ASSERT_NE(retry, nullptr);
    // Trying again sends what the screen still holds: no new drawing, no typing and no second
    // slide.
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return answered->has_value(); }, 10000));
    EXPECT_TRUE(**answered);
    EXPECT_EQ(bobOnBackend().status, "signed");
    EXPECT_EQ(bobOnBackend().values.value(company).toString(), "Acme Ltd");
}

// Goes through the prompt twice, first cancelling it and then giving a reason, so it also shows
// that cancelling leaves the button usable.
TEST_F(InboxSignScreenTest, DecliningAsksForAReasonAndTellsTheSender)
{
    sendAsAda(contract(), {person(bobEmail, QStringLiteral("Bob Builder"))}, {});
    signInAs(bobEmail);
    showApp();
    auto answered = std::make_shared<std::optional<bool>>();
    InboxSignScreen* screen = open(firstInboxItem(), answered);
    ASSERT_NE(screen, nullptr);

    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignDecline")));
    ASSERT_TRUE(waitUntil([&] { return dialogOf("prompt") != nullptr; }, 3000));
    dialogOf("prompt")->reject();
    drainEvents(); // what is queued has run: no wrong answer
    EXPECT_FALSE(answered->has_value()) << "cancelled: nothing sent";
    EXPECT_EQ(backend->signing.requests.first().recipients.first().status, "sent");

    ASSERT_TRUE(clickNamed(QStringLiteral("inboxSignDecline")));
    ASSERT_TRUE(waitUntil([&] { return dialogOf("prompt") != nullptr; }, 3000));
    auto* reason = dialogOf("prompt")->findChild<QLineEdit*>(QStringLiteral("orvelPromptField"));
    reason->setText(QStringLiteral("  The dates are wrong "));
    // Return in the field confirms the prompt, without a click on its button.
    QTest::keyClick(reason, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return answered->has_value(); }, 10000));
    // True means that the request was answered; declining counts just as signing does.
    EXPECT_TRUE(**answered);
    EXPECT_EQ(snackText(), "Ada Lovelace has been told you declined.");
    const TestSigningBackend::Recipient& bob = backend->signing.requests.first().recipients.first();
    EXPECT_EQ(bob.status, "declined");
    // The reason is trimmed before it is sent.
    EXPECT_EQ(bob.declineReason, "The dates are wrong");
    // One answer, one change: the cancelled prompt has added nothing to the count.
    EXPECT_EQ(services->inbox()->changes(), 1);
}

} // namespace
