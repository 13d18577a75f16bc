// The business card screen as a user works it, on the real recogniser: the
// test card read into the form and saved as a vCard, added to a running CSV
// sheet twice, the details a save needs, and photos that are no card.
#include "ocr_screen_fixture.h"

#include "screens/ocr/business_card_screen.h"
#include "screens/ocr/scan_widgets.h"
#include "ui/kit/notice.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace orvel;
using namespace orvel::testing;

namespace business_card_screen_test {
namespace {

using Field = BusinessCardScreen::Field;

// Works the business card screen through its fields and buttons, from a drawn photo to the bytes
// of the files it writes. cardPhoto draws the card and readCard opens the screen on it and runs
// the recogniser; the tests then edit, copy, save or replace what was read. Actions that start a
// run go through runAndWait, while copying and refused saves are plain clicks. A result file and
// its done sheet belong to the form as it was when saved, so an edit or another photo has to clear
// them.
class BusinessCardScreenTest : public OcrScreenTest {
protected:
    // The test card: the company on top, the name largest.
    QString cardPhoto()
    {
        // The number beside each line is its pixel size, and sizedLines moves down 1.5 times that
        // after drawing it. From y = 80 the company takes 84, so the name starts at 164; the seven
        // sizes add up to 312, which ends the card at 80 + 468 = 548, well inside the default
        // height of 900.
        return picture(QStringLiteral("card.png"),
                       sizedLines({{QStringLiteral("Northwind Traders Ltd"), 56},
                                   {QStringLiteral("Maria van der Berg"), 72},
                                   {QStringLiteral("Senior Sales Manager"), 40},
                                   {QStringLiteral("Tel: +44 20 7946 0958"), 36},
                                   {QStringLiteral("maria.berg@northwind.co.uk"), 36},
                                   {QStringLiteral("www.northwind.co.uk"), 36},
                                   {QStringLiteral("12 Harbour Street, London SW1A 1AA"), 36}}));
    }

    // Gives null when the screen did not open, so callers assert on it before use. The checks in
    // here are EXPECT ones because ASSERT can't be used in a function that returns a value: a
    // failed reading is reported and the screen is still returned.
    BusinessCardScreen* readCard()
    {
        auto* screen = openOcr<BusinessCardScreen>(ToolId::businessCard, {cardPhoto()});
        if (screen) {
            EXPECT_TRUE(pressAndWait(screen));
            expectNewestJobSucceeded();
        }
        return screen;
    }

    static QString fieldText(BusinessCardScreen* screen, Field field) { return screen->text(field)->text(); }

    // Gives an empty string when the scaffold, the sheet or its title is absent, so a missing
    // sheet fails the comparison instead of crashing the test.
    static QString resultTitle(BusinessCardScreen* screen)
    {
        DoneSheet* sheet = screen->scaffold() ? screen->scaffold()->doneSheet() : nullptr;
        return sheet && sheet->request().title ? *sheet->request().title : QString();
    }
    // The same fallback as resultTitle, for the message under the title.
    static QString resultDetail(BusinessCardScreen* screen)
    {
        DoneSheet* sheet = screen->scaffold() ? screen->scaffold()->doneSheet() : nullptr;
        return sheet && sheet->request().message ? *sheet->request().message : QString();
    }
};

TEST_F(BusinessCardScreenTest, ReadsTheTestCardIntoTheFormAndSavesItsVcard)
{
    BusinessCardScreen* screen = readCard();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->status(), BusinessCardScreen::Status::read);
    EXPECT_EQ(fieldText(screen, Field::name), QStringLiteral("Maria van der Berg"));
    EXPECT_EQ(fieldText(screen, Field::title), QStringLiteral("Senior Sales Manager"));
    EXPECT_EQ(fieldText(screen, Field::company), QStringLiteral("Northwind Traders Ltd"));
    EXPECT_EQ(fieldText(screen, Field::phones), QStringLiteral("+44 20 7946 0958"));
    EXPECT_EQ(fieldText(screen, Field::emails), QStringLiteral("maria.berg@northwind.co.uk"));
    EXPECT_EQ(fieldText(screen, Field::websites), QStringLiteral("www.northwind.co.uk"));
    EXPECT_EQ(fieldText(screen, Field::address), QStringLiteral("12 Harbour Street, London SW1A 1AA"));
    for (const char* key : {"card-name", "card-phones", "card-notes"}) {
        EXPECT_NE(screen->findChild<ScanField*>(), nullptr);
        QWidget* editor = screen->findChild<QWidget*>(QString::fromLatin1(key));
        ASSERT_NE(editor, nullptr) << key;
        EXPECT_TRUE(editor->isVisible()) << key;
    }

    // The result of clickNamed is dropped inside the lambda. A missing or disabled button
    // therefore shows up as runAndWait giving up after its 90 seconds, not as a failed click.
    ASSERT_TRUE(runAndWait(screen, [&] { clickNamed(screen, QStringLiteral("card-save-vcf")); }));
    ASSERT_TRUE(screen->resultFile().has_value());
    EXPECT_EQ(QFileInfo(*screen->resultFile()).fileName(), QStringLiteral("Maria van der Berg.vcf"));
    const QString vcard = QString::fromUtf8(readFileBytes(*screen->resultFile()));
    // Each piece carries its CRLF, so extra text after a value fails as well. The N line splits
    // the name at its last word: "Berg" is the family part and "Maria van der" the given part,
    // while FN keeps the name as it was read.
    for (const char* line : {"BEGIN:VCARD\r\n", "N:Berg;Maria van der;;;\r\n", "FN:Maria van der Berg\r\n",
                             "ORG:Northwind Traders Ltd\r\n", "TITLE:Senior Sales Manager\r\n",
                             "TEL;TYPE=VOICE:+44 20 7946 0958\r\n", "EMAIL;TYPE=INTERNET:maria.berg@northwind.co.uk\r\n",
                             "END:VCARD\r\n"}) {
        EXPECT_TRUE(vcard.contains(QString::fromLatin1(line))) << line << vcard.toStdString();
    }
    // The end of the run and the appearance of the done sheet are separate events, so the sheet is
    // waited for before its title is read.
    ASSERT_TRUE(waitUntil([&] { return screen->scaffold()->doneSheet() != nullptr; }, 3000));
    EXPECT_EQ(resultTitle(screen), QStringLiteral("Contact file ready"));
    renderThree(QStringLiteral("business_card"));

    ASSERT_TRUE(clickNamed(screen, QStringLiteral("card-copy")));
    // Compared with the screen's own card and not with a literal, so this checks that copying uses
    // toPlainText, not how that text is laid out.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), screen->card().toPlainText());
    EXPECT_EQ(snackText(), QStringLiteral("Copied"));

    // Typing in a field takes the result away.
    typeOver(screen->text(Field::title)->editor(), QStringLiteral("Head of Sales"));
    // The return value is ignored on purpose: this only allows up to two seconds for the reset,
    // and the checks below report it if it did not come.
    waitUntil([&] { return !screen->resultFile().has_value(); }, 2000);
    EXPECT_FALSE(screen->resultFile().has_value());
    EXPECT_EQ(screen->scaffold()->doneSheet(), nullptr);
    // card() follows the edited form, not the values first recognised.
    EXPECT_EQ(screen->card().title, QStringLiteral("Head of Sales"));
}

TEST_F(BusinessCardScreenTest, CardsGoIntoOneRunningCsvSheet)
{
    BusinessCardScreen* screen = readCard();
    ASSERT_NE(screen, nullptr);
    // The format is fixed before the first row, since it decides which file the row goes to; the
    // expected name below ends in .csv.
    screen->setXlsx(false);
    settleWindow();
    ASSERT_TRUE(runAndWait(screen, [&] { clickNamed(screen, QStringLiteral("card-add-row")); }));
    ASSERT_TRUE(screen->resultFile().has_value());
    // Kept to prove later that the second card went into this same file.
    const QString sheet = *screen->resultFile();
    EXPECT_EQ(QFileInfo(sheet).fileName(), QStringLiteral("Business cards.csv"));
    ASSERT_TRUE(waitUntil([&] { return screen->scaffold()->doneSheet() != nullptr; }, 3000));
    EXPECT_EQ(resultTitle(screen), QStringLiteral("Add to spreadsheet"));
    EXPECT_EQ(resultDetail(screen), QStringLiteral("Started Business cards.csv with this card"));
    // Switching the format is no edit: the result stays.
    screen->setXlsx(true);
    drainEvents(); // what is queued has run: no wrong reset
    EXPECT_TRUE(screen->resultFile().has_value());
    // Back to CSV, so that the next row is added to the sheet already started.
    screen->setXlsx(false);
    settleWindow();

    // Only the name and the phones are replaced. Job title and company stay as read from the first
    // card, which is why the second row below still holds them.
    typeOver(screen->text(Field::name)->editor(), QStringLiteral("Ann Lee"));
    typeOver(screen->text(Field::phones)->editor(), QStringLiteral("  030 1234567 \n\n 030 7654321"));
    // Each line of the field is one number, trimmed, and blank lines are dropped: the three lines
    // typed give two phones. In the CSV row they share one cell, joined by "; ".
    EXPECT_EQ(screen->card().phones, (QStringList{QStringLiteral("030 1234567"), QStringLiteral("030 7654321")}));
    ASSERT_TRUE(runAndWait(screen, [&] { clickNamed(screen, QStringLiteral("card-add-row")); }));
    // The same path as before means that the row was appended and no second sheet was started.
    EXPECT_EQ(screen->resultFile(), sheet);
    ASSERT_TRUE(waitUntil([&] { return screen->scaffold()->doneSheet() != nullptr; }, 3000));
    EXPECT_EQ(resultDetail(screen), QStringLiteral("Added to Business cards.csv"));
    const QString csv = QString::fromUtf8(readFileBytes(sheet));
    const QStringList lines = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One header and two cards: the header is not written again for the second row. Skipping empty
    // parts drops the piece after the last CRLF, which would otherwise count as a line.
    ASSERT_EQ(lines.size(), 3) << csv.toStdString();
    // Only the end of the line is compared, so anything that stands ahead of the column names is
    // tolerated.
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral("Name,Job title,Company,Phones,Emails,Websites,Address,Notes")));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Maria van der Berg,")));
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("Ann Lee,Senior Sales Manager,Northwind Traders Ltd,030 1234567; 030 7654321,")))
        << lines.at(2).toStdString();
}

TEST_F(BusinessCardScreenTest, SavingNeedsANameACompanyAPhoneOrAnEmail)
{
    BusinessCardScreen* screen = readCard();
    ASSERT_NE(screen, nullptr);
    struct Case {
        const char* name;
        // Pairs of a field and the text typed into it.
        QList<std::pair<Field, QString>> fields; // every other field emptied
        // Whether the filled fields are enough for the card to be copied and saved.
        bool details;
    };
    const Case cases[] = {
        {"title and website", {{Field::title, QStringLiteral("Manager")}, {Field::websites, QStringLiteral("www.a.example")}}, false},
        {"address and notes", {{Field::address, QStringLiteral("1 Main St")}, {Field::notes, QStringLiteral("fair")}}, false},
        {"company only", {{Field::company, QStringLiteral("Acme")}}, true},
        {"e-mail only", {{Field::emails, QStringLiteral("a@b.example")}}, true},
    };
    // The cases run one after another on a single screen, so each must overwrite what the one
    // before it left in the form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Walks the fields by their number. A field the case doesn't name keeps an empty value,
        // and typeOver with an empty text just deletes what was there. For "company only" that
        // leaves "Acme" and blanks.
        for (int f = 0; f < BusinessCardScreen::fieldCount; ++f) {
            QString value;
            for (const auto& [field, text] : c.fields) {
                if (int(field) == f) {
                    value = text;
                }
            }
            typeOver(screen->text(Field(f))->editor(), value);
        }
        // A known text in the clipboard tells whether the copy button wrote to it: it must still
        // be there when the card lacks details and be gone when it has them.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        NoticeHost::of(app)->hideCurrent();
        ASSERT_TRUE(clickNamed(screen, QStringLiteral("card-copy")));
        EXPECT_EQ(QGuiApplication::clipboard()->text() == QStringLiteral("before"), !c.details);
        // Takes away the notice of the copy, so it can't be mistaken for the answer to the save
        // that follows.
        NoticeHost::of(app)->hideCurrent();
        if (c.details) {
            ASSERT_TRUE(runAndWait(screen, [&] { clickNamed(screen, QStringLiteral("card-save-vcf")); }));
            EXPECT_TRUE(screen->resultFile().has_value());
        } else {
            // A refused save is pressed with a plain click, because runAndWait would wait for the
            // end of a run that is not meant to start.
            for (const char* button : {"card-save-vcf", "card-add-row"}) {
                // Cleared before each button, as both give the same message and the first one's
                // would satisfy the check for the second.
                NoticeHost::of(app)->hideCurrent();
                ASSERT_TRUE(clickNamed(screen, QString::fromLatin1(button)));
                waitUntil([&] { return !snackText().isEmpty(); }, 2000);
                EXPECT_EQ(snackText(), QStringLiteral("Enter a name, phone or email first.")) << button;
                EXPECT_FALSE(screen->resultFile().has_value());
            }
        }
    }
}

TEST_F(BusinessCardScreenTest, PhotosThatAreNoCardSaySo)
{
    QImage blank(1000, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    struct Case {
        const char* name;
        QImage image;
        BusinessCardScreen::Status status;
        const char* notice;
        // Whether the form is shown. Text that is not a card still gets one, so the user can fill
        // it in; a blank photo does not.
        bool form;
    };
    const Case cases[] = {
        {"blank", blank, BusinessCardScreen::Status::noText, "cardNoText", false},
        {"words only", sizedLines({{QStringLiteral("Remember the milk"), 60}, {QStringLiteral("and the bread"), 60}}),
         BusinessCardScreen::Status::notACard, "cardNotACard", true},
        // Read as Latin nonsense, with its number: the form shows what came
        // back, and the screen says the script is not read.
        {"in Cyrillic",
         sizedLines({{QStringLiteral("Мария Иванова"), 64},
                     {QStringLiteral("Директор по продажам"), 44},
                     {QStringLiteral("Тел. +7 495 123 45 67"), 40}}),
         BusinessCardScreen::Status::read, "cardOtherScript", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a new screen on its own picture, and the case name doubles as the file
        // name.
        auto* screen = openOcr<BusinessCardScreen>(ToolId::businessCard,
                                                   {picture(QString::fromLatin1(c.name) + QStringLiteral(".png"), c.image)});
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(pressAndWait(screen));
        // Finding no text or no card is an outcome of a successful job, told by status and notice,
        // not an error.
        expectNewestJobSucceeded();
        EXPECT_EQ(screen->status(), c.status);
        EXPECT_NE(screen->findChild<Notice*>(QString::fromLatin1(c.notice)), nullptr);
        // Holds in both directions: the notice about the script must be there in the last case and
        // absent in the other two.
        EXPECT_EQ(screen->findChild<Notice*>(QStringLiteral("cardOtherScript")) != nullptr,
                  QLatin1String(c.notice) == QLatin1String("cardOtherScript"));
        EXPECT_EQ(screen->findChild<ScanField*>() != nullptr, c.form);
        // Another photo hides the notice and the form until it is read.
        screen->use(cardPhoto());
        // The reset may come in a later turn of the event loop, so it is given time before the
        // checks.
        waitUntil([&] { return screen->status() == BusinessCardScreen::Status::none; }, 2000);
        EXPECT_EQ(screen->status(), BusinessCardScreen::Status::none);
        EXPECT_EQ(screen->findChild<Notice*>(QString::fromLatin1(c.notice)), nullptr);
        EXPECT_EQ(screen->findChild<ScanField*>(), nullptr);
        // openOcr takes the top screen as soon as it has the wanted type and a scaffold. With the
        // old screen still on top, the next case could be handed that one.
        navigator()->pop();
        settleWindow();
    }
}

} // namespace
} // namespace business_card_screen_test
