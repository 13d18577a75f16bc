// The four layouts in English, Arabic, Chinese and Hindi, written as PDFs and
// read back through the real engine: page count, the invisible Latin text,
// headings from "label." fields, totals equal to InvoiceTotals, and page 1 at
// 100 dpi against the reference pictures in tests/data/templates
// (tools/template-references writes them anew when the design changes).
#include "services/templates/template_service.h"

#include "services/jobs/job_context.h"
#include "services/pdf_writers/pdf_image_writer.h"
#include "services/templates/invoice_totals.h"
#include "services/templates/template_layouts.h"
#include "support/storage_fixture.h"
#include "template_fonts.h"

#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <QtEndian>

using namespace orvel;

namespace {

// One form to print. The name serves as the PDF's title, its file name and the name of its
// reference picture, and its ending gives the language.
struct Sample {
    const char* name;
    TemplateKind kind;
    TemplateData data;
};

// Builds data from a list of pairs. withField() returns a changed copy, so the result has to be
// assigned back; without that the fields would be lost.
TemplateData fieldsOf(std::initializer_list<std::pair<const char*, QString>> fields)
{
    TemplateData data;
    for (const auto& [key, value] : fields) {
        data = data.withField(QString::fromLatin1(key), value);
    }
    return data;
}

// The forms for the tests, four kinds for each language. Other tests take entries by position: 0
// is the English invoice, 1 the resume and 3 the formal letter, so new samples belong at the end.
QList<Sample> samples()
{
    QList<Sample> list;
    // English.
    list.append({"invoice-en", TemplateKind::invoice,
                 fieldsOf({{"number", "INV-0042"},
                           {"date", "2026-03-01"},
                           {"dueDate", "2026-03-31"},
                           {"fromName", "Acme Studio"},
                           {"fromAddress", "1 Main Street\nSpringfield"},
                           {"toName", "Globex Corporation"},
                           {"toAddress", "42 Elm Road\nShelbyville"},
                           {"currency", "USD"},
                           {"taxPercent", "7,5"},
                           {"notes", "Payment within 30 days.\nThank you for your business."},
                           {"label.total", "Amount due"}})
                     .withItems({{"Logo design", 1, 850}, {"Business cards, 500 pieces", 2, 45.5},
                                 {"Website hosting for one year", 12, 19.99}})});
    // The blank lines and stray spaces are deliberate: skills has an empty line and a padded one,
    // and experience separates its two entries with more than one blank line.
    list.append({"resume-en", TemplateKind::resume,
                 fieldsOf({{"name", "Jane Doe"},
                           {"title", "Senior Designer"},
                           {"summary", "Designer with ten years of print and web work."},
                           {"email", "jane@example.com"},
                           {"phone", "+1 555 0100"},
                           {"address", "Springfield"},
                           {"skills", "Typography\n\n  Branding \nIllustration"},
                           {"languages", "English\nFrench"},
                           {"experience", "Lead Designer\nAcme Studio, 2019 - now\nBrand systems for forty clients."
                                          "\n\n\nDesigner\nGlobex, 2015 - 2019"},
                           {"education", "BA Graphic Design\nState University, 2015"},
                           {"label.education", "STUDIES"}})});
    // No signature is given, so the letter has to close with the sender's name.
    list.append({"cover-en", TemplateKind::coverLetter,
                 fieldsOf({{"senderName", "Jane Doe"},
                           {"senderContact", "jane@example.com"},
                           {"senderAddress", "1 Main Street, Springfield"},
                           {"recipientName", "Hiring Team"},
                           {"recipientAddress", "Globex Corporation\n42 Elm Road"},
                           {"date", "1 March 2026"},
                           {"subject", "Application for the designer role"},
                           {"greeting", "Dear Hiring Team,"},
                           {"body", "I am writing to apply for the designer role.\n\nMy work at Acme Studio taught me "
                                    "to build brand systems that last."},
                           {"closing", "Kind regards,"}})});
    // The opposite case: a signature but no senderName, and a heading for the reference taken from
    // a label field.
    list.append({"formal-en", TemplateKind::formalLetter,
                 fieldsOf({{"senderAddress", "1 Main Street\nSpringfield"},
                           {"senderContact", "jane@example.com"},
                           {"recipientName", "City Council"},
                           {"recipientAddress", "Town Hall"},
                           {"reference", "PERMIT-7"},
                           {"label.reference", "Our file"},
                           {"date", "1 March 2026"},
                           {"subject", "Parking permit"},
                           {"greeting", "Dear Sir or Madam,"},
                           {"body", "Please renew my parking permit."},
                           {"closing", "Yours faithfully,"},
                           {"signature", "Jane Doe"}})});
    // Arabic.
    list.append({"invoice-ar", TemplateKind::invoice,
                 fieldsOf({{"number", "INV-7"},
                           {"fromName", QStringLiteral("استوديو النور")},
                           {"fromAddress", QStringLiteral("شارع الملك فهد، الرياض")},
                           {"toName", QStringLiteral("شركة الأفق")},
                           {"currency", "SAR"},
                           {"taxPercent", "15"}})
                     .withItems({{QStringLiteral("تصميم الشعار"), 1, 1200}, {QStringLiteral("بطاقات عمل"), 3, 80}})});
    // The address in Latin letters stands among Arabic text, so the page mixes both directions.
    list.append({"resume-ar", TemplateKind::resume,
                 fieldsOf({{"name", QStringLiteral("سارة أحمد")},
                           {"title", QStringLiteral("مهندسة برمجيات")},
                           {"email", "sara@example.com"},
                           {"skills", QStringLiteral("البرمجة\nالتصميم")},
                           {"experience", QStringLiteral("مهندسة أولى\nشركة الأفق، ٢٠٢٠")}})});
    list.append({"cover-ar", TemplateKind::coverLetter,
                 fieldsOf({{"senderName", QStringLiteral("سارة أحمد")},
                           {"subject", QStringLiteral("طلب وظيفة مهندسة برمجيات")},
                           {"greeting", QStringLiteral("السادة الكرام،")},
                           {"body", QStringLiteral("أتقدم بطلب للعمل لديكم في قسم البرمجيات.")},
                           {"closing", QStringLiteral("مع خالص التحية،")}})});
    list.append({"formal-ar", TemplateKind::formalLetter,
                 fieldsOf({{"senderName", QStringLiteral("سارة أحمد")},
                           {"recipientName", QStringLiteral("البلدية")},
                           {"subject", QStringLiteral("تجديد التصريح")},
                           {"body", QStringLiteral("أرجو تجديد تصريح الوقوف الخاص بي.")}})});
    // Chinese.
    list.append({"invoice-zh", TemplateKind::invoice,
                 fieldsOf({{"number", "INV-88"},
                           {"fromName", QStringLiteral("北京设计工作室")},
                           {"toName", QStringLiteral("上海贸易有限公司")},
                           {"currency", "CNY"}})
                     .withItems({{QStringLiteral("标志设计"), 1, 3000}, {QStringLiteral("名片印刷五百张"), 2, 150}})});
    // Chinese has no spaces between words, so the summary must wrap between characters.
    list.append({"resume-zh", TemplateKind::resume,
                 fieldsOf({{"name", QStringLiteral("王小明")},
                           {"title", QStringLiteral("高级设计师")},
                           {"summary", QStringLiteral("拥有十年平面设计和网页设计经验，擅长品牌系统与字体排印。")},
                           {"experience", QStringLiteral("首席设计师\n北京设计工作室，2019年至今")}})});
    list.append({"cover-zh", TemplateKind::coverLetter,
                 fieldsOf({{"senderName", QStringLiteral("王小明")},
                           {"subject", QStringLiteral("应聘设计师职位")},
                           {"body", QStringLiteral("您好，我希望应聘贵公司的设计师职位。我在品牌设计方面有丰富的经验。")}})});
    list.append({"formal-zh", TemplateKind::formalLetter,
                 fieldsOf({{"senderName", QStringLiteral("王小明")},
                           {"recipientName", QStringLiteral("市政府")},
                           {"body", QStringLiteral("请为我续办停车许可证。")}})});
    // Hindi.
    list.append({"invoice-hi", TemplateKind::invoice,
                 fieldsOf({{"number", "INV-12"},
                           {"fromName", QStringLiteral("शर्मा डिज़ाइन स्टूडियो")},
                           {"toName", QStringLiteral("गुप्ता ट्रेडर्स")},
                           {"currency", "INR"},
                           {"taxPercent", "18"}})
                     .withItems({{QStringLiteral("लोगो डिज़ाइन"), 1, 5000}})});
    list.append({"resume-hi", TemplateKind::resume,
                 fieldsOf({{"name", QStringLiteral("प्रिया शर्मा")},
                           {"title", QStringLiteral("वरिष्ठ डिज़ाइनर")},
                           {"languages", QStringLiteral("हिन्दी\nअंग्रेज़ी")},
                           {"experience", QStringLiteral("मुख्य डिज़ाइनर\nशर्मा स्टूडियो, २०१९")}})});
    list.append({"cover-hi", TemplateKind::coverLetter,
                 fieldsOf({{"senderName", QStringLiteral("प्रिया शर्मा")},
                           {"subject", QStringLiteral("डिज़ाइनर पद के लिए आवेदन")},
                           {"body", QStringLiteral("मैं आपकी कंपनी में डिज़ाइनर पद के लिए आवेदन करना चाहती हूँ।")}})});
    list.append({"formal-hi", TemplateKind::formalLetter,
                 fieldsOf({{"senderName", QStringLiteral("प्रिया शर्मा")},
                           {"recipientName", QStringLiteral("नगर निगम")},
                           {"body", QStringLiteral("कृपया मेरा पार्किंग परमिट नवीनीकृत करें।")}})});
    return list;
}

// Page 1 of these is compared with its committed picture.
const QStringList referenceSamples{"invoice-en", "resume-en", "cover-en", "formal-en", "invoice-ar", "resume-zh",
                                   "cover-hi"};

// Points into the source tree and not the build folder, so writing a reference changes the
// committed picture.
QString referencePath(const QString& name)
{
    return QStringLiteral(ORVEL_SOURCE_DIR "/tests/data/templates/") + name + QStringLiteral(".png");
}

struct PdfFacts {
    int pages = 0;
    std::optional<QString> title;
    QList<double> pageWidths;
    // One entry for each page in page order, so a test can ask what stands on a certain page.
    QStringList texts;
    QImage firstPage; // 100 dpi
};

// Reads back everything the tests compare and renders page 1. All of it is copied into facts
// before the document and then the engine are closed. path is a copy, since the coroutine may be
// suspended while the caller goes on.
QCoro::Task<PdfFacts> factsTask(QString path)
{
    auto pdf = sheaf::Pdf::create();
    const auto source = std::make_shared<sheaf::FileSource>(path, QFileInfo(path).size());
    auto doc = co_await pdf->open(source);
    PdfFacts facts;
    facts.pages = doc->pageCount();
    facts.title = doc->title();
    for (int i = 0; i < facts.pages; ++i) {
        facts.texts.append(co_await doc->extract(sheaf::PdfPagesSingle{i}));
    }
    // value(0) gives a default page instead of failing if the list is empty.
    const double width = doc->pages().value(0).width;
    const double height = doc->pages().value(0).height;
    // Page sizes are in points, 72 to the inch, so 100 dpi is size * 100 / 72: A4 becomes 827 by
    // 1169 pixels. The size must stay as it is, because it has to match the reference pictures.
    auto pages = doc->render(sheaf::PdfPagesSingle{0},
                             sheaf::PdfRenderSize{int(std::lround(width * 100 / 72)), int(std::lround(height * 100 / 72))});
    // Pages come one by one from an asynchronous generator, so the first has to be awaited.
    auto it = co_await pages.begin();
    // If nothing was rendered, firstPage stays null, which the caller checks before comparing.
    if (it != pages.end()) {
        facts.firstPage = QImage::fromData((*it).data, "PNG");
    }
    co_await doc->dispose();
    co_await pdf->dispose();
    co_return facts;
}

// Blocks until the file is read, so that tests can use the facts as a plain value.
PdfFacts factsOf(const QString& path) { return orvel::testing::runTask(factsTask(path)); }

// The share of pixels whose grey differs by more than 48, and the mean
// difference; both stay tiny while the design stands.
std::pair<double, double> difference(const QImage& a, const QImage& b)
{
    // Both pictures are brought to one byte per pixel, whatever format they were loaded in, so the
    // rows below can be compared byte by byte.
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
    qint64 far = 0;
    qint64 sum = 0;
    // The size of the first picture bounds the loops for both, so the two must be equally large.
    // The caller asserts this first.
    for (int y = 0; y < ga.height(); ++y) {
        const uchar* ra = ga.constScanLine(y);
        const uchar* rb = gb.constScanLine(y);
        for (int x = 0; x < ga.width(); ++x) {
            // The bytes are unsigned and are widened to int before subtracting, so a darker pixel
            // gives a negative difference and not a wrapped one.
            const int d = std::abs(int(ra[x]) - int(rb[x]));
            sum += d;
            far += d > 48 ? 1 : 0;
        }
    }
    const double count = double(ga.width()) * ga.height();
    // A fraction from 0 to 1 comes first, then a mean in grey levels from 0 to 255; they need
    // different limits.
    return {far / count, sum / count};
}

// Gives each test its own storage and a service that writes into it.
class TemplateServiceTest : public orvel::testing::StorageTest {
protected:
    void SetUp() override
    {
        orvel::testing::StorageTest::SetUp();
        // The fonts come before any layout: without them text would be measured and drawn in
        // another font, and the pictures and page counts would differ.
        orvel::testing::loadTemplateFonts();
        service = std::make_unique<TemplateService>(storage.get());
    }

    // Lays out and writes one sample, and waits for the result. The default JobContext carries no
    // state of the test's own, so tests about cancelling build theirs and call the service
    // directly.
    TemplatePdfResult create(const Sample& sample, const QString& name, TemplateStyle style = {})
    {
        return orvel::testing::runTask(service->create(sample.kind, sample.data, style, name, JobContext()));
    }

    std::unique_ptr<TemplateService> service;
};

// An amount as it is printed, with the currency in front: 850 + 2 * 45.50 + 12 * 19.99 gives "USD
// 1,180.88" as the English subtotal.
QString moneyText(const QString& currency, qint64 cents)
{
    return currency + QLatin1Char(' ') + InvoiceTotals::format(cents);
}

} // namespace

TEST_F(TemplateServiceTest, EveryKindInFourLanguagesReadsBack)
{
    // Set to 1, this makes the test write the reference pictures instead of comparing with them.
    // Such a run proves nothing about the pictures, though the text checks still apply.
    const bool rewrite = qEnvironmentVariableIntValue("ORVEL_WRITE_TEMPLATE_REFERENCES") == 1;
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        const TemplatePdfResult result = create(sample, QString::fromLatin1(sample.name));
        EXPECT_EQ(QFileInfo(result.file).fileName(), QString::fromLatin1(sample.name) + ".pdf");
        const PdfFacts facts = factsOf(result.file);
        // The page count the service reports must be that of the file it wrote.
        EXPECT_EQ(facts.pages, result.pages);
        EXPECT_EQ(facts.pages, 1);
        EXPECT_EQ(facts.title, QString::fromLatin1(sample.name));
        ASSERT_FALSE(facts.texts.isEmpty());
        // Joined with line breaks so that the end of one page and the start of the next don't run
        // together into one word.
        const QString text = facts.texts.join(QLatin1Char('\n'));

        if (sample.kind == TemplateKind::invoice) {
            const QString currency = sample.data.field("currency");
            // Computes the expected amounts from the same fields, so the samples can change
            // without new numbers here. "7,5" is read as 7.5, and a missing percentage as 0.
            const InvoiceTotals totals =
                InvoiceTotals::of(sample.data.items, parseAmount(sample.data.field("taxPercent"), 0, 1000));
            EXPECT_TRUE(text.contains(moneyText(currency, totals.subtotal))) << text.toStdString();
            EXPECT_TRUE(text.contains(moneyText(currency, totals.total()))) << text.toStdString();
            // Works in both directions: the tax has to be printed if there is one and be absent if
            // not. The Chinese invoice has no percentage, so "CNY 0.00" must not appear.
            EXPECT_EQ(text.contains(moneyText(currency, totals.tax)), totals.tax != 0);
            EXPECT_TRUE(text.contains(sample.data.field("number")));
            EXPECT_TRUE(text.contains("Description"));
        }
        // Left to the English samples, since the text layer holds the Latin text.
        if (QByteArray(sample.name).endsWith("-en")) {
            // Every Latin field, in the text layer as printed.
            for (const auto& [key, value] : sample.data.fields) {
                // These fields aren't printed as they were typed: "7,5" appears as 7.5%, the
                // currency stands with the amounts, and labels are headings with a test of their
                // own.
                if (key.startsWith("label.") || key == "taxPercent" || key == "currency") {
                    continue;
                }
                // The layout may set the lines of a field apart, as it does with skills, so each
                // line is looked for alone.
                for (const QString& line : value.split('\n')) {
                    const QString wanted = line.trimmed();
                    // An empty string is contained in any text, so the check would pass without
                    // saying anything.
                    if (!wanted.isEmpty()) {
                        // Line breaks from wrapping become spaces, so a sentence that was broken
                        // on the page is still found. replace() changes its string, so it works on
                        // a copy.
                        EXPECT_TRUE(QString(text).replace('\n', ' ').contains(wanted))
                            << key.toStdString() << ": " << wanted.toStdString();
                    }
                }
            }
            for (const auto& item : sample.data.items) {
                EXPECT_TRUE(text.contains(item.description));
            }
        }

        const QString reference = referencePath(QString::fromLatin1(sample.name));
        // The remaining samples are finished here; the text checks are all they get.
        if (!referenceSamples.contains(QString::fromLatin1(sample.name))) {
            continue;
        }
        // A failed rendering stops the test here, before a null picture could be saved as the
        // reference.
        ASSERT_FALSE(facts.firstPage.isNull());
        if (rewrite) {
            QDir().mkpath(QFileInfo(reference).absolutePath());
            // Saved in grey because the comparison looks at grey alone. Quality 0 asks the PNG
            // writer for its strongest compression and loses nothing.
            ASSERT_TRUE(facts.firstPage.convertToFormat(QImage::Format_Grayscale8).save(reference, "PNG", 0));
            continue;
        }
        const QImage expected(reference);
        // A new name in referenceSamples fails here until its picture has been written.
        ASSERT_FALSE(expected.isNull()) << "no reference picture " << reference.toStdString();
        // Has to stop the test, not just report, because difference() reads both pictures with the
        // size of one.
        ASSERT_EQ(expected.size(), facts.firstPage.size());
        const auto [far, mean] = difference(facts.firstPage, expected);
        // The two limits catch different faults. 0.2 percent of 827 by 1169 pixels is about 1,930,
        // so a moved line or heading is noticed; the mean catches a slight change of shade over
        // the whole page that stays below 48 at each pixel.
        EXPECT_LT(far, 0.002);
        EXPECT_LT(mean, 1.0);
    }
}

TEST_F(TemplateServiceTest, HeadingsComeFromLabelFields)
{
    // The invoice sets label.total to "Amount due" and leaves the other headings alone.
    const Sample invoice = samples().at(0);
    const QString text = factsOf(create(invoice, "labels").file).texts.join('\n');
    EXPECT_TRUE(text.contains("Amount due"));
    // The own heading must replace the default and not stand beside it. The line break in front
    // limits the search to a line that starts with the word.
    EXPECT_FALSE(text.contains("\nTotal")) << text.toStdString();
    EXPECT_TRUE(text.contains("Subtotal"));
    // The percentage is printed from the parsed number, so the comma typed in the form turns into
    // a point.
    EXPECT_TRUE(text.contains("Tax (7.5%)"));
    EXPECT_TRUE(text.contains("Invoice no.: INV-0042"));

    // The label is given as "STUDIES", so the default for that section must be gone while
    // EXPERIENCE, which has no label, keeps its own.
    const QString resume = factsOf(create(samples().at(1), "resume").file).texts.join('\n');
    EXPECT_TRUE(resume.contains("STUDIES"));
    EXPECT_FALSE(resume.contains("EDUCATION"));
    EXPECT_TRUE(resume.contains("EXPERIENCE"));

    // The label stands in front of the value with a colon, the same form as the default invoice
    // number heading above.
    const QString formal = factsOf(create(samples().at(3), "formal").file).texts.join('\n');
    EXPECT_TRUE(formal.contains("Our file: PERMIT-7"));
}

TEST_F(TemplateServiceTest, LongContentFlowsOntoMorePages)
{
    // Sixty lines: the header row starts every page, the totals follow.
    QList<TemplateLineItem> lines;
    for (int i = 0; i < 60; ++i) {
        // Quantities go round 1, 2, 3, so sixty lines come to 20 * 6 * 10.25 = 1,230.00.
        lines.append({QStringLiteral("Line %1").arg(i + 1), double(i % 3 + 1), 10.25});
    }
    const Sample invoice{"long", TemplateKind::invoice, fieldsOf({{"currency", "EUR"}}).withItems(lines)};
    const TemplatePdfResult written = create(invoice, "long");
    const PdfFacts facts = factsOf(written.file);
    // The checks on repeated headers mean something only if the content really spills over.
    ASSERT_GE(facts.pages, 2);
    EXPECT_EQ(facts.pages, written.pages);
    for (const QString& page : facts.texts) {
        EXPECT_TRUE(page.contains("Description")) << page.toStdString();
    }
    const QString all = facts.texts.join('\n');
    EXPECT_TRUE(all.contains("Line 1\n") || all.contains("Line 1 "));
    EXPECT_TRUE(all.contains("Line 60"));
    EXPECT_TRUE(all.contains(moneyText("EUR", InvoiceTotals::of(lines, 0).total())));
    // Without a percentage there must be no tax row at all, not one showing zero.
    EXPECT_FALSE(all.contains("Tax"));

    // A long letter body continues on a second page; the signature ends it.
    QString body;
    for (int i = 0; i < 40; ++i) {
        // Each round ends in a line break, which makes forty paragraphs, numbered from 0 to 39.
        body += QStringLiteral("Paragraph %1 of a long letter that goes on and on about many things.\n").arg(i);
    }
    const Sample letter{"letter", TemplateKind::coverLetter,
                        fieldsOf({{"senderName", "Jane Doe"}, {"body", body}, {"closing", "Regards,"}})};
    const PdfFacts letterFacts = factsOf(create(letter, "letter").file);
    ASSERT_GE(letterFacts.pages, 2);
    // No signature is given, so the sender's name is used, and it has to come after the body on
    // the last page.
    EXPECT_TRUE(letterFacts.texts.last().contains("Jane Doe"));
    EXPECT_TRUE(letterFacts.texts.join('\n').contains("Paragraph 39"));
}

TEST_F(TemplateServiceTest, RasterGeometryPerPaper)
{
    struct Case {
        TemplatePaper paper;
        int width;
        int height;
        int previewWidth;
        int previewHeight;
    } cases[] = {{TemplatePaper::a4, 1240, 1754, 833, 1179}, {TemplatePaper::usLetter, 1275, 1650, 857, 1109}};
    for (const Case& c : cases) {
        const TemplateStyle style = TemplateStyle{}.withPaper(c.paper);
        QList<TemplatePageDrawing> pages = layoutTemplate(TemplateKind::invoice, samples().at(0).data, style);
        ASSERT_EQ(pages.size(), 1);
        // Kept aside to check that rastering passes the text on: the picture shows the page and
        // these runs make it searchable.
        const QList<PdfTextRun> runs = pages[0].runs;
        EXPECT_FALSE(runs.isEmpty());
        const PdfImagePage page = orvel::testing::runTask(TemplateService::rasterize(pages[0]));
        // The page keeps its size in points; the pixel size belongs to the raster alone.
        EXPECT_EQ(page.width, templatePaperWidth(c.paper));
        EXPECT_EQ(page.height, templatePaperHeight(c.paper));
        EXPECT_EQ(page.raster.pixelWidth, c.width);
        EXPECT_EQ(page.raster.pixelHeight, c.height);
        EXPECT_FALSE(page.raster.gray);
        EXPECT_EQ(page.raster.filter, "FlateDecode");
        // No box of its own is set for the image.
        EXPECT_FALSE(page.imageBox.has_value());
        EXPECT_EQ(page.textRuns.size(), runs.size());
        // A zlib stream of packed RGB rows.
        // qUncompress reads a zlib stream behind its expected size.
        const quint32 expected = quint32(c.width) * quint32(c.height) * 3;
        // Four bytes of room for the size that qUncompress expects in front of the stream, most
        // significant byte first. The raster itself doesn't carry it.
        QByteArray framed(4, 0);
        qToBigEndian(expected, framed.data());
        const QByteArray rgb = qUncompress(framed + page.raster.bytes);
        // Three bytes a pixel and no padding at the row ends: 1240 * 1754 * 3 = 6,524,880 for A4.
        // Rows padded to four bytes would give another size wherever the width isn't a multiple of
        // four.
        EXPECT_EQ(quint32(rgb.size()), expected);
        ASSERT_FALSE(rgb.isEmpty());
        // char may be signed, and 255 would then read as -1; hence the cast.
        EXPECT_EQ(uchar(rgb.at(0)), 255); // the white page corner

        const QImage preview = QImage::fromData(TemplateService::renderPng(pages[0]), "PNG");
        EXPECT_EQ(preview.size(), QSize(c.previewWidth, c.previewHeight));
    }
}

TEST_F(TemplateServiceTest, PreviewsNamesAndCancellation)
{
    QString body;
    // Forty lines are enough to need a second page; both the previews and the cancelled job below
    // rely on exactly two.
    for (int i = 0; i < 40; ++i) {
        body += QStringLiteral("Line %1 of the message.\n").arg(i);
    }
    const TemplateData twoPages = fieldsOf({{"body", body}});
    const QList<QByteArray> previews =
        orvel::testing::runTask(service->previewPages(TemplateKind::formalLetter, twoPages, TemplateStyle{}));
    ASSERT_EQ(previews.size(), 2);
    for (const QByteArray& png : previews) {
        // The second page has the full size as well, although it isn't filled.
        EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(833, 1179));
    }

    // A name already taken gets a numbered variant.
    const Sample invoice = samples().at(0);
    const TemplatePdfResult first = create(invoice, "Same name");
    const TemplatePdfResult second = create(invoice, "Same name");
    // The first file must survive beside the second one, so both are checked for existence below.
    EXPECT_NE(first.file, second.file);
    EXPECT_TRUE(QFileInfo::exists(first.file));
    EXPECT_TRUE(QFileInfo::exists(second.file));
    // The name is the PDF's title as written and its file's name made safe.
    const TemplatePdfResult resume = create(invoice, "Resume / CV");
    // The slash can't stand in a file name; it goes, together with the doubled space it would
    // leave.
    EXPECT_EQ(QFileInfo(resume.file).fileName(), QStringLiteral("Resume CV.pdf"));
    QFile written(resume.file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Searches the raw bytes, so the title must be encoded exactly as the writer does it, which is
    // why infoString() builds the expected text.
    EXPECT_TRUE(written.readAll().contains("/Title " + PdfImageWriter::infoString(QStringLiteral("Resume / CV"))));

    // Cancelled while the first page compresses: the next page is never
    // started and no file is asked for.
    QList<TemplatePageDrawing> drawings = layoutTemplate(TemplateKind::formalLetter, twoPages, {});
    ASSERT_EQ(drawings.size(), 2);
    // Hidden files are listed too, so a temporary file left behind by the cancelled job would show
    // up as a difference.
    const QStringList before = QDir(QFileInfo(first.file).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    auto token = std::make_shared<CancelToken>();
    auto scope = std::make_shared<JobState>(token);
    // Fires once an event loop turns, which happens while the task is being waited for, so the
    // cancellation comes after the job has begun. The lambda holds its own share of the token.
    QTimer::singleShot(0, [token] { token->cancel(); });
    // The drawings are moved into the job and must not be used here afterwards.
    auto task = service->createFromDrawings(std::move(drawings), "cancelled", JobContext(scope, {}));
    EXPECT_THROW(orvel::testing::runTask(std::move(task)), JobCancelled);
    EXPECT_TRUE(scope->outputs.isEmpty());
    // The folder has to look as it did before the job, with the earlier PDFs untouched and nothing
    // added.
    EXPECT_EQ(QDir(QFileInfo(first.file).absolutePath()).entryList(QDir::Files | QDir::Hidden), before);
}

TEST(TemplateLayoutHelpers, EntriesAndNumbers)
{
    // Lines are trimmed, and a line of mere spaces counts as blank. Any number of blank lines ends
    // one entry, so no empty entries arise between "b" and "C" or at the end.
    const QList<QStringList> entries = templateEntries("  A \n b\n\n\nC\n \n");
    EXPECT_EQ(entries, (QList<QStringList>{{"A", "b"}, {"C"}}));
    // Text without a visible character gives no entries, not one empty entry.
    EXPECT_TRUE(templateEntries(" \n ").isEmpty());
    struct Case {
        double value;
        const char* text;
    } cases[] = {{2.0, "2"}, {2.5, "2.5"}, {std::nan(""), "0"}, {-5, "-5"}, {0.1, "0.1"}, {10'000'000, "10000000"}};
    for (const Case& c : cases) {
        EXPECT_EQ(templateNumberText(c.value), c.text);
    }
}

TEST(TemplateLayouts, ResumeSideColumnKeepsWholeSectionsAndMirrors)
{
    // This test uses no fixture, so it has to register the fonts itself before laying out.
    orvel::testing::loadTemplateFonts();
    QStringList skills;
    // 120 skills are far more than the side column can hold on one page.
    for (int i = 0; i < 120; ++i) {
        skills.append(QStringLiteral("Skill %1").arg(i));
    }
    const TemplateData data = fieldsOf({{"name", "Jane Doe"},
                                        {"email", "jane@example.com"},
                                        {"skills", skills.join('\n')},
                                        {"languages", "English"},
                                        {"experience", "Role\nCompany"}});
    QList<TemplatePageDrawing> pages = layoutTemplate(TemplateKind::resume, data, {});
    // The column doesn't flow on: the oversized section adds no second page.
    ASSERT_EQ(pages.size(), 1);
    QStringList texts;
    for (const PdfTextRun& run : pages[0].runs) {
        texts.append(run.text);
    }
    EXPECT_TRUE(texts.contains("CONTACT"));
    // A section that doesn't fit is left out whole, heading included, so the page never shows a
    // cut list. The sections after it are still tried, which is why LANGUAGES appears below.
    EXPECT_FALSE(texts.contains("SKILLS"));
    EXPECT_FALSE(texts.contains("Skill 0"));
    EXPECT_TRUE(texts.contains("LANGUAGES"));
    EXPECT_TRUE(texts.contains("English"));

    // Right to left: the tinted strip stands at the right edge.
    const TemplateData arabic = fieldsOf({{"name", QStringLiteral("سارة أحمد")}, {"title", QStringLiteral("مهندسة")}});
    QList<TemplatePageDrawing> mirrored = layoutTemplate(TemplateKind::resume, arabic, {});
    // At half scale y = 400 is 800 points down, below the short text of this resume, so the pixels
    // show the background and not a letter.
    const QImage image = TemplateService::toImage(mirrored[0], 0.5);
    EXPECT_EQ(image.pixel(10, 400), 0xFFFFFFFF);
    // The strip is tinted with the accent, so any colour but white proves that it is there; the
    // left edge, where it would stand unmirrored, has to be white.
    EXPECT_NE(image.pixel(image.width() - 10, 400), 0xFFFFFFFF);
    for (const PdfTextRun& run : mirrored[0].runs) {
        // Text keeps to the right margin at 595.28 - 46 = 549.28 although the tint goes on to the
        // page edge. The small tolerance allows for rounding in the measured widths.
        EXPECT_LE(run.left + run.width, 595.28 - 46 + 0.05);
        EXPECT_GE(run.left, 0);
    }
}
