// Receipts and cards photographed, recognised and parsed: pictures drawn from the
// text of real-looking till receipts (a narrow monospaced font, prices to
// the right, a larger shop name), speckled and turned a little as a phone
// photo is, read by the real recogniser and then parsed.
#include "services/ocr/ocr_service.h"
#include "services/scan/business_card.h"
#include "services/scan/receipt.h"

#include "../pdf/pdf_job_fixture.h"
#include "support/text_scan_fixture.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include <algorithm>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::testing;

namespace {

struct ReceiptRow {
    QString left;
    QString right; // printed flush right; empty for none
    bool heading = false;
};

// A till receipt 44 columns wide, as a photo: the rows in a monospaced
// font, the heading rows larger and bold, then speckle and a small turn.
QImage receiptPhoto(const QList<ReceiptRow>& rows, double turnDegrees, quint32 seed)
{
    const int width = 1100;
    const int pixelSize = 34;
    const int height = 140 + int(rows.size()) * pixelSize * 3 / 2 + 60;
    QImage paper(width, height, QImage::Format_RGB32);
    paper.fill(QColor(250, 248, 242));
    QPainter painter(&paper);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(40, 40, 48));
    double y = 90;
    for (const ReceiptRow& row : rows) {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(row.heading ? pixelSize * 2 : pixelSize);
        font.setBold(row.heading);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const double baseline = y + metrics.ascent();
        const double leftX = row.heading ? (width - metrics.horizontalAdvance(row.left)) / 2 : 80;
        painter.drawText(QPointF(leftX, baseline), row.left);
        if (!row.right.isEmpty()) {
            painter.drawText(QPointF(width - 80 - metrics.horizontalAdvance(row.right), baseline), row.right);
        }
        y += metrics.height() * 1.25;
    }
    painter.end();
    const QImage rough = roughScan(paper, 1, 18, seed);
    QImage turned = rough.convertToFormat(QImage::Format_RGB32)
                        .transformed(QTransform().rotate(turnDegrees), Qt::SmoothTransformation);
    QImage photo(turned.size(), QImage::Format_RGB32);
    photo.fill(QColor(250, 248, 242));
    QPainter(&photo).drawImage(0, 0, turned);
    return photo;
}

class PhotoReadingTest : public PdfJobTest {
protected:
    void SetUp() override
    {
        PdfJobTest::SetUp();
        ocr = std::make_unique<OcrService>(service.get(), storage.get(), images.get());
        ASSERT_TRUE(ocr->isAvailable()) << "the recogniser's language data is not installed";
    }

    QList<OcrLine> lines(const QList<ReceiptRow>& rows, double turn, quint32 seed)
    {
        const QString file = path(QStringLiteral("photo-%1.png").arg(seed));
        EXPECT_TRUE(receiptPhoto(rows, turn, seed).save(file));
        const QList<OcrLine> read =
            runTask(jobs->submit<QList<OcrLine>>(
                        QStringLiteral("OCR"),
                        [&](JobContext c) { return ocr->readPhotoLines(file, ScriptDetection::ask, c); }),
                    180000);
        // Latin text, however speckled and turned, is not taken for another script.
        EXPECT_FALSE(showsUnreadScript(read)) << rows.first().left.toStdString();
        return read;
    }
    Receipt read(const QList<ReceiptRow>& rows, double turn, quint32 seed)
    {
        return parseReceipt(lines(rows, turn, seed));
    }

    std::unique_ptr<OcrService> ocr;
};

const QList<ReceiptRow> grocer = {
    {QStringLiteral("CORNER MARKET"), {}, true},
    {QStringLiteral("12 High Street, Leeds LS1 4AB"), {}},
    {QStringLiteral("Tel 0113 496 0000"), {}},
    {QStringLiteral("Date: 14/03/2024"), QStringLiteral("10:42")},
    {QStringLiteral("2 x Milk 1L"), QStringLiteral("2.40")},
    {QStringLiteral("Bread"), QStringLiteral("1.85")},
    {QStringLiteral("Apples 1kg"), QStringLiteral("3.10")},
    {QStringLiteral("3 x Yogurt"), QStringLiteral("2.97")},
    {QStringLiteral("SUBTOTAL"), QStringLiteral("10.32")},
    {QStringLiteral("VAT 20%"), QStringLiteral("1.72")},
    {QStringLiteral("TOTAL"), QStringLiteral("£12.04")},
    {QStringLiteral("VISA"), QStringLiteral("12.04")},
    {QStringLiteral("Thank you for shopping!"), {}},
};

// The same receipt with the rules a till prints between its parts. Read as
// one column, those rules split the prices off into a column of their own,
// which came back as bare fragments (".40"), or not at all.
const QList<ReceiptRow> ruledGrocer = [] {
    QList<ReceiptRow> rows = grocer;
    const ReceiptRow rule{QString(28, u'-'), {}};
    rows.insert(4, rule);
    rows.insert(9, rule);
    return rows;
}();

const QList<ReceiptRow> cafe = {
    {QStringLiteral("Café Sonne"), {}, true},
    {QStringLiteral("Hauptstraße 5, 10115 Berlin"), {}},
    {QStringLiteral("03.05.2024 12:15"), {}},
    {QStringLiteral("2 x Cappuccino"), QStringLiteral("7,80 €")},
    {QStringLiteral("Croissant"), QStringLiteral("2,90 €")},
    {QStringLiteral("Summe"), QStringLiteral("10,70 €")},
    {QStringLiteral("MwSt 19%"), QStringLiteral("1,71 €")},
};

// The prices stand far to the right of their items. Read as blocks, that
// column came back apart from its rows and without its first characters, so
// no price, total or currency was found and a tax row became the merchant.
TEST_F(PhotoReadingTest, ATillReceiptPhotoGivesItsMerchantDateItemsAndTotal)
{
    struct Case {
        const QList<ReceiptRow>* rows;
        double turn;
        quint32 seed;
        QString merchant, date, currency;
        double total;
        QList<std::pair<QString, int>> items; // a word of the name, quantity
    };
    const QList<std::pair<QString, int>> grocerItems = {{QStringLiteral("Milk"), 2},
                                                        {QStringLiteral("Bread"), 1},
                                                        {QStringLiteral("Apples"), 1},
                                                        {QStringLiteral("Yogurt"), 3}};
    const Case cases[] = {
        {&grocer, 0.0, 3, QStringLiteral("CORNER MARKET"), QStringLiteral("2024-03-14"), QStringLiteral("£"), 12.04,
         grocerItems},
        {&grocer, 1.0, 4, QStringLiteral("CORNER MARKET"), QStringLiteral("2024-03-14"), QStringLiteral("£"), 12.04,
         grocerItems},
        {&cafe,
         -1.2,
         5,
         QStringLiteral("Café Sonne"),
         QStringLiteral("03.05.2024"),
         QStringLiteral("€"),
         10.70,
         {{QStringLiteral("Cappuccino"), 2}, {QStringLiteral("Croissant"), 1}}},
        {&ruledGrocer, -0.8, 7, QStringLiteral("CORNER MARKET"), QStringLiteral("2024-03-14"), QStringLiteral("£"),
         12.04, grocerItems},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.merchant.toStdString() + " turned " + std::to_string(c.turn));
        const Receipt receipt = read(*c.rows, c.turn, c.seed);
        EXPECT_EQ(receipt.merchant, c.merchant);
        EXPECT_EQ(receipt.date, c.date);
        EXPECT_EQ(receipt.currency, c.currency);
        ASSERT_TRUE(receipt.total.has_value());
        EXPECT_DOUBLE_EQ(*receipt.total, c.total);
        // A price the recogniser misreads ("3.109") drops its item; every
        // item that is read carries its own quantity and its price.
        EXPECT_GE(receipt.items.size(), c.items.size() - 1);
        for (const ReceiptItem& item : receipt.items) {
            const auto expected = std::find_if(c.items.begin(), c.items.end(),
                                               [&](const auto& e) { return item.name.contains(e.first); });
            ASSERT_NE(expected, c.items.end()) << item.name.toStdString();
            EXPECT_EQ(item.quantity, expected->second) << item.name.toStdString();
            EXPECT_TRUE(item.price.has_value()) << item.name.toStdString();
        }
    }
}

// A card read row by row keeps what stands side by side on one line; the
// card's fields are still told apart.
TEST_F(PhotoReadingTest, ACardReadRowByRowKeepsItsFields)
{
    const QList<ReceiptRow> card = {
        {QStringLiteral("Jane Whitfield"), {}, true},
        {QStringLiteral("Senior Product Designer"), {}},
        {QStringLiteral("Acme Design Ltd"), {}},
        {QStringLiteral("jane@acmedesign.co.uk"), QStringLiteral("+44 20 7946 0958")},
        {QStringLiteral("www.acmedesign.co.uk"), {}},
    };
    const BusinessCard read = parseBusinessCard(lines(card, 0.8, 9));
    EXPECT_EQ(read.name, QStringLiteral("Jane Whitfield"));
    EXPECT_EQ(read.title, QStringLiteral("Senior Product Designer"));
    EXPECT_EQ(read.company, QStringLiteral("Acme Design Ltd"));
    EXPECT_EQ(read.emails, QStringList{QStringLiteral("jane@acmedesign.co.uk")});
    EXPECT_EQ(read.phones, QStringList{QStringLiteral("+44 20 7946 0958")});
}

} // namespace
