// The receipt screen as a user works it, on the real recogniser: the test
// receipt read into the form with its amounts passing the check, the total
// changed into no amount and flagged as it is typed (saving refused, copying
// still allowed), then saved as a workbook and read back; photos without
// prices or text say so.
#include "ocr_screen_fixture.h"

#include "screens/ocr/receipt_screen.h"
#include "screens/ocr/scan_widgets.h"
#include "ui/kit/notice.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

using namespace orvel;
using namespace orvel::testing;

namespace receipt_screen_test {
namespace {

using Field = ReceiptScreen::Field;

// The cells of the first sheet as openpyxl reads them, one row a line, cells
// joined by "|".
QString workbookRows(const QString& file)
{
    // The system's Python, which has the distribution's openpyxl.
    const QString program =
        QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    // The path goes in as an argument of its own and reaches the script as sys.argv[1], so a name
    // with a space such as "CORNER MARKET.xlsx" needs no quoting.
    QProcess python;
    python.start(program,
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "for row in ws.iter_rows(values_only=True):\n"
                                 "    print('|'.join('' if v is None else str(v) for v in row))\n"),
                  file});
    python.waitForFinished(60000);
    const QString rows = QString::fromUtf8(python.readAllStandardOutput());
    // When the script printed no rows, its error text is returned instead, so a failed comparison
    // shows Python's own message and not just an empty string.
    return rows.isEmpty() ? QString::fromUtf8(python.readAllStandardError()) : rows;
}

// Adds to the shared fixture the one receipt whose values the test below expects, and a short way
// to read a form field.
class ReceiptScreenTest : public OcrScreenTest {
protected:
    // The amounts are chosen to agree: 2.49 + 5.00 = 7.49, with the tax of 0.52 contained in the
    // total and not added to it. Changing a line here means changing the expected form, clipboard
    // and workbook texts in the test too.
    QString receiptPhoto()
    {
        return picture(QStringLiteral("receipt.png"),
                       sizedLines({{QStringLiteral("CORNER MARKET"), 64},
                                   {QStringLiteral("15.03.2024"), 36},
                                   {QStringLiteral("Bread 2.49"), 36},
                                   {QStringLiteral("2 x Coffee 5.00"), 36},
                                   {QStringLiteral("Tax 0.52"), 36},
                                   {QStringLiteral("TOTAL 7.49"), 40}}, 1000, 700));
    }

    // Reads what the form holds now, so text typed by the test counts just like text the
    // recogniser put there.
    static QString fieldText(ReceiptScreen* screen, Field field) { return screen->text(field)->text(); }
};

// One long run in which every stage starts from the form the stage before left: read, total
// spoiled, total corrected and saved, tax emptied and saved again. The stages can't be reordered
// without changing the expected texts.
TEST_F(ReceiptScreenTest, ChecksTheAmountsAsTheUserTypesAndSavesTheWorkbook)
{
    auto* screen = openOcr<ReceiptScreen>(ToolId::receiptScan, {receiptPhoto()});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(pressAndWait(screen));
    expectNewestJobSucceeded();
    EXPECT_EQ(screen->status(), ReceiptScreen::Status::read);
    EXPECT_EQ(fieldText(screen, Field::merchant), QStringLiteral("CORNER MARKET"));
    // The photo says 15.03.2024, and the form turns it round to year, month, day. With 15 in first
    // place the day can't be taken for a month.
    EXPECT_EQ(fieldText(screen, Field::date), QStringLiteral("2024-03-15"));
    // One line an item, as printed: the quantity stays in front and 5.00 remains the price of the
    // whole line, not of one coffee.
    EXPECT_EQ(fieldText(screen, Field::items), QStringLiteral("Bread 2.49\n2 x Coffee 5.00"));
    EXPECT_EQ(fieldText(screen, Field::tax), QStringLiteral("0.52"));
    EXPECT_EQ(fieldText(screen, Field::total), QStringLiteral("7.49"));
    // The amount fields are reached by pointer, so a missing one has to stop the test here, before
    // it is used.
    ASSERT_NE(screen->amountField(Field::total), nullptr);
    EXPECT_FALSE(screen->amountField(Field::total)->showsError());
    EXPECT_FALSE(screen->amountField(Field::tax)->showsError());

    // A total that is no amount is flagged at once, keeps the workbook from
    // being written, and leaves copying to copy the rest.
    QWidget* total = screen->text(Field::total)->editor();
    // The flag is checked straight after typing, without pressing anything or leaving the field
    // first.
    typeOver(total, QStringLiteral("seven"));
    EXPECT_TRUE(screen->amountField(Field::total)->showsError());
    EXPECT_EQ(screen->amountField(Field::total)->noteText(), QStringLiteral("Enter an amount like 12.50"));
    // Showing the error must not take the keyboard from the field, or the user could not go on
    // typing the correction.
    EXPECT_TRUE(total->hasFocus());
    // Any earlier snack is put away first, so the text waited for below can come only from
    // pressing save.
    NoticeHost::of(app)->hideCurrent();
    ASSERT_TRUE(clickNamed(screen, QStringLiteral("receipt-save-xlsx")));
    waitUntil([&] { return !snackText().isEmpty(); }, 2000);
    EXPECT_EQ(snackText(), QStringLiteral("Enter an amount like 12.50"));
    EXPECT_FALSE(screen->saved().has_value());
    ASSERT_TRUE(clickNamed(screen, QStringLiteral("receipt-copy")));
    // The spoiled total is left out as a whole line, neither copied as "seven" nor put back to
    // 7.49. Copied items have two spaces before the price, where the form shows one.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("CORNER MARKET\n2024-03-15\nBread  2.49\n2 x Coffee  5.00\nTax  0.52"));
    renderThree(QStringLiteral("receipt_flagged"));

    // 7.99 no longer equals 2.49 + 5.00, yet the flag goes: the error on the field is about
    // whether the text is an amount, not about whether the sums agree.
    typeOver(total, QStringLiteral("7.99"));
    EXPECT_FALSE(screen->amountField(Field::total)->showsError());
    ASSERT_TRUE(runAndWait(screen, [&] { clickNamed(screen, QStringLiteral("receipt-save-xlsx")); }));
    ASSERT_TRUE(screen->saved().has_value());
    // The workbook takes its name from the merchant field.
    EXPECT_EQ(QFileInfo(*screen->saved()).fileName(), QStringLiteral("CORNER MARKET.xlsx"));
    // "2 x Coffee 5.00" is split into description Coffee, quantity 2 and price 5.00, while Bread,
    // which has no quantity, gets 1. The price reads back as 5.0 because the cell holds a number;
    // a text cell would have kept "5.00". Empty cells print as nothing between the bars.
    EXPECT_EQ(workbookRows(*screen->saved()).toStdString(), std::string("Merchant|CORNER MARKET|\n"
                                                             "Date|2024-03-15|\n"
                                                             "||\n"
                                                             "Description|Qty|Price\n"
                                                             "Bread|1|2.49\n"
                                                             "Coffee|2|5.0\n"
                                                             "||\n"
                                                             "Tax||0.52\n"
                                                             "Total||7.99\n"));
    ASSERT_TRUE(waitUntil([&] { return screen->scaffold()->doneSheet() != nullptr; }, 3000));
    EXPECT_EQ(screen->scaffold()->doneSheet()->request().title, QStringLiteral("Spreadsheet ready"));
    renderThree(QStringLiteral("receipt"));

    // An empty tax is no bad amount: the receipt saves without it. Typing
    // first takes the panel away.
    typeOver(screen->text(Field::tax)->editor(), QString());
    // The outcome of this wait is not looked at, since the next line reports a panel that stayed.
    waitUntil([&] { return screen->scaffold()->doneSheet() == nullptr; }, 2000);
    EXPECT_EQ(screen->scaffold()->doneSheet(), nullptr);
    EXPECT_FALSE(screen->amountField(Field::tax)->showsError());
    ASSERT_TRUE(runAndWait(screen, [&] { clickNamed(screen, QStringLiteral("receipt-save-xlsx")); }));
    ASSERT_TRUE(screen->saved().has_value());
    // The row goes with its label, rather than staying behind with an empty price.
    EXPECT_FALSE(workbookRows(*screen->saved()).contains(QStringLiteral("Tax")));
}

TEST_F(ReceiptScreenTest, PhotosWithoutPricesOrTextSaySo)
{
    QImage blank(1000, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // An empty status means it is not checked for that photo; form says whether any fields are
    // expected to be shown at all.
    struct Case {
        const char* name;
        QImage image;
        std::optional<ReceiptScreen::Status> status;
        const char* notice;
        bool form;
    };
    const Case cases[] = {
        {"blank", blank, ReceiptScreen::Status::noText, "receiptNoText", false},
        {"words only", sizedLines({{QStringLiteral("Opening hours"), 60}, {QStringLiteral("Monday to Friday"), 60}}),
         ReceiptScreen::Status::noPrices, "receiptNoPrices", true},
        // Whatever the prices give, the screen says the words are not read.
        {"in Cyrillic",
         sizedLines({{QStringLiteral("Продуктовый магазин"), 60},
                     {QStringLiteral("Хлеб белый нарезной 1.85"), 44},
                     {QStringLiteral("Молоко свежее 2.40"), 44},
                     {QStringLiteral("Итого к оплате 4.25"), 44}}),
         std::nullopt, "receiptOtherScript", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* screen = openOcr<ReceiptScreen>(ToolId::receiptScan,
                                              {picture(QString::fromLatin1(c.name) + QStringLiteral(".png"), c.image)});
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(pressAndWait(screen));
        // Finding no text or no prices is a result, not a failure, so the job must still end well.
        expectNewestJobSucceeded();
        if (c.status) {
            EXPECT_EQ(screen->status(), *c.status);
        }
        EXPECT_NE(screen->findChild<Notice*>(QString::fromLatin1(c.notice)), nullptr);
        // Compared in both directions: the notice about another script must be there for the
        // Cyrillic photo and absent for the other two.
        EXPECT_EQ(screen->findChild<Notice*>(QStringLiteral("receiptOtherScript")) != nullptr,
                  QLatin1String(c.notice) == QLatin1String("receiptOtherScript"));
        EXPECT_EQ(screen->findChild<ScanField*>() != nullptr, c.form);
        // Just the "words only" photo gets here: the blank one has no form, and the Cyrillic one
        // has no fixed status.
        if (c.form && c.status) {
            // Nothing to copy: the clipboard keeps what it had.
            QGuiApplication::clipboard()->setText(QStringLiteral("before"));
            // Going through the fields by number relies on the Field values running from 0 to
            // fieldCount - 1 without gaps.
            for (int f = 0; f < ReceiptScreen::fieldCount; ++f) {
                typeOver(screen->text(Field(f))->editor(), QString());
            }
            ASSERT_TRUE(clickNamed(screen, QStringLiteral("receipt-copy")));
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        }
        navigator()->pop();
        settleWindow();
    }
}

// Covers the three shapes of a line: a quantity above one is written in front, a quantity of one
// is left out, and an item without a price ends after its name.
TEST(ReceiptScreenItems, TheFormShowsOneLineAnItemWithItsQuantityAndTwoDecimals)
{
    const QList<ReceiptItem> items = {{QStringLiteral("Coffee"), 2, 3.5},
                                      {QStringLiteral("Tea"), 1, 2.0},
                                      {QStringLiteral("Cake"), 3, std::nullopt}};
    EXPECT_EQ(ReceiptScreen::itemsText(items), QStringLiteral("2 x Coffee 3.50\nTea 2.00\n3 x Cake"));
    // Blank text is not bad, which is what lets a receipt be saved without tax. A currency word
    // and a decimal comma are accepted, while a run of thirteen digits is refused although it is a
    // number.
    for (const auto& [text, bad] : std::initializer_list<std::pair<const char*, bool>>{
             {"", false}, {"  ", false}, {"12.50", false}, {"EUR 7,20", false}, {"letters", true}, {"1234567890123", true}}) {
        EXPECT_EQ(ReceiptScreen::bad(QString::fromUtf8(text)), bad) << text;
    }
}

} // namespace
} // namespace receipt_screen_test
