/*
 * Exercises the service's page text, search, form filling, hidden text, metadata scrubbing and
 * PDF/A copies on small generated PDFs. A test writes an input, runs a service task to its end
 * with runTask and then opens the written file afresh. readBack collects version, info entries,
 * form fields and page texts through a new engine instance, while catalogOf parses the same file
 * with a separate object reader for checks on the trailer, the catalog and the raw bytes. Hit
 * positions are compared as fractions of the displayed page, counted from its top left.
 */
#include "services/pdf/pdf_service.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/image/image_service.h"
#include "services/pdf_writers/pdf_object_reader.h"
#include "pdf_job_fixture.h"
#include "support/app_error_text.h"
#include "support/form_pdf.h"
#include "support/numbered_pdf.h"
#include "support/storage_fixture.h"

#include "sheaf/io/file_source.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::messageOf;
using testing::runTask;
using testing::writeFileBytes;

// What the engine reads back from a written file.
struct ReadBack {
    QString version;
    // An entry the file lacks is nullopt, which differs from an empty string; the scrubbing test
    // depends on that difference.
    QList<std::optional<QString>> info; // title, author, subject, keywords, creator, producer
    QList<sheaf::PdfFormField> fields;
    QStringList texts; // per page, simplified
};

// The path is taken by value so that the coroutine owns it while it is suspended; a reference
// could outlive the caller's string. Everything is copied into ReadBack before the document and
// the engine are disposed.
QCoro::Task<ReadBack> readBackTask(QString file)
{
    auto pdf = sheaf::Pdf::create();
    const auto source = std::make_shared<sheaf::FileSource>(file, QFileInfo(file).size());
    auto doc = co_await pdf->open(source);
    ReadBack back;
    back.version = doc->version();
    // The order has to match the comment on ReadBack::info, because entries are picked by index,
    // such as 0 for the title.
    back.info = {doc->title(), doc->author(), doc->subject(), doc->keywords(), doc->creator(), doc->producer()};
    back.fields = co_await doc->formFields();
    for (int i = 0; i < doc->pageCount(); ++i) {
        // Pages are extracted one by one, so a page without text still gets its own empty entry.
        // simplified() trims and collapses white space, which keeps line breaks in the extracted
        // text out of the comparisons.
        back.texts.append((co_await doc->extract(sheaf::PdfPagesSingle{i})).simplified());
    }
    // The document is disposed before the engine that opened it.
    co_await doc->dispose();
    co_await pdf->dispose();
    co_return back;
}

ReadBack readBack(const QString& file) { return runTask(readBackTask(file)); }

// Takes the first field with that full name. An unknown name gives nullopt, which equals no value,
// so a comparison with an expected value simply fails.
std::optional<sheaf::PdfFormFieldValue> valueOf(const QList<sheaf::PdfFormField>& fields, const QString& name)
{
    for (const auto& field : fields) {
        if (field.name == name) {
            return field.value;
        }
    }
    return std::nullopt;
}

// The file's trailer and catalog as a second reader, apart from the engine,
// sees them.
struct Catalog {
    pdfobj::Dict trailer;
    pdfobj::Dict root;
    bool xrefStreams = false;
    QByteArray bytes;
};

// Meant for files whose trailer has a Root entry that resolves to a dictionary, since both lookups
// are dereferenced directly.
Catalog catalogOf(const QString& file)
{
    QFile handle(file);
    EXPECT_TRUE(handle.open(QIODevice::ReadOnly));
    auto reader = pdfobj::PdfObjectReader::open(&handle);
    Catalog catalog;
    catalog.trailer = reader.trailer;
    // The trailer names the catalog by reference, so deref() is needed to reach the dictionary
    // itself.
    const pdfobj::Value root = reader.deref(*reader.trailer.find("Root"));
    catalog.root = *root.dict();
    catalog.xrefStreams = reader.usesXrefStreams;
    // readAll() starts at the current position, which parsing has moved, so the file is rewound to
    // get all its bytes.
    handle.seek(0);
    catalog.bytes = handle.readAll();
    return catalog;
}

// Has no job manager: the tests run the service's tasks directly and pass a default JobContext
// where one is asked for.
class PdfTextTest : public testing::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        images = std::make_unique<ImageService>(storage.get());
        // The image service has to exist first, as its raw pointer is passed in here. The member
        // order below also destroys the PDF service before it.
        service = std::make_unique<PdfService>(storage.get(), images.get());
    }
    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> service;
};

TEST(PdfTextGeometryTest, HitBoxesFollowThePageRotation)
{
    // A 100 x 200 page; the padded hit starts at the media box's corner.
    const sheaf::PdfRect media{0, 0, 100, 200};
    // The padding is 1.5 on each side: 1.5 - 1.5 = 0, 7 + 3 = 10 and 17 + 3 = 20.
    const sheaf::PdfRect hit{1.5, 1.5, 7, 17}; // padded: 0, 0, 10, 20
    // PDF coordinates grow upwards and displayed ones downwards, so the unturned hit at the bottom
    // left has y = 1 - 20 / 200 = 0.9. Quarter turns then move it clockwise to the top left, top
    // right and bottom right. -270 and 450 count as 90, -90 counts as 270, and 45, which is no
    // quarter turn, is treated as 0.
    struct Case {
        int rotation;
        BurnBox box;
    } cases[] = {
        {0, {0, 0.9, 0.1, 0.1}},    {90, {0, 0, 0.1, 0.1}},   {-270, {0, 0, 0.1, 0.1}}, {450, {0, 0, 0.1, 0.1}},
        {180, {0.9, 0, 0.1, 0.1}},  {270, {0.9, 0.9, 0.1, 0.1}}, {-90, {0.9, 0.9, 0.1, 0.1}}, {45, {0, 0.9, 0.1, 0.1}},
    };
    for (const auto& c : cases) {
        const BurnBox box = displayedHitBox(hit, media, c.rotation);
        EXPECT_NEAR(box.x, c.box.x, 1e-9) << c.rotation;
        EXPECT_NEAR(box.y, c.box.y, 1e-9) << c.rotation;
        EXPECT_NEAR(box.width, c.box.width, 1e-9) << c.rotation;
        EXPECT_NEAR(box.height, c.box.height, 1e-9) << c.rotation;
    }
    // Width and height swap on a sideways page.
    const BurnBox wide = displayedHitBox(sheaf::PdfRect{1.5, 1.5, 17, 7}, media, 90);
    // The padded hit is 20 by 10, and the turned page is shown 200 wide and 100 high, so the width
    // is 10 / 200 and the height 20 / 100. The cases above cannot show the swap, because both of
    // their fractions are 0.1.
    EXPECT_NEAR(wide.width, 0.05, 1e-9);
    EXPECT_NEAR(wide.height, 0.2, 1e-9);
}

TEST_F(PdfTextTest, PageTextsSearchAndFields)
{
    const QString input = path("three.pdf");
    testing::writeFileBytes(input, testing::numberedPdf(3));
    QList<JobProgress> progress;
    const QStringList texts = runTask(service->pageTexts(input, [&](JobProgress p) { progress.append(p); }));
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts.at(1).simplified(), QStringLiteral("p2"));
    // Three pages give four reports, because the first one comes with no page done yet.
    ASSERT_EQ(progress.size(), 4);
    EXPECT_EQ(progress.front(), (JobProgress{0, 3, std::nullopt, JobStep::page}));
    // Without a progress callback the texts come all the same.
    EXPECT_EQ(runTask(service->pageTexts(input, {})), texts);

    // The query is trimmed before the search, and the page of a hit counts from 0, so p3 is on
    // page 2.
    const QList<TextHit> hits = runTask(service->findText(input, QStringLiteral("  p3 ")));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.front().page, 2);
    // The run lies at 50, 50 (points from the top-left) on an A4 page.
    EXPECT_NEAR(hits.front().box.x, 50 / 595.28, 0.03);
    // The tolerance leaves room for the padding and for the gap between the run's corner and its
    // glyphs.
    EXPECT_NEAR(hits.front().box.y, 50 / 841.89, 0.03);
    EXPECT_TRUE(runTask(service->findText(input, QStringLiteral("absent"))).isEmpty());
    // A query of nothing but spaces is an error with its own message, whereas a text that does not
    // occur is an ordinary empty result.
    EXPECT_EQ(messageOf([&] { runTask(service->findText(input, QStringLiteral("   "))); }),
              currentL10n()->coreErrSearchText());

    EXPECT_TRUE(runTask(service->formFields(input)).isEmpty());
    // With no values given, the fill ends in an error rather than in an unchanged copy.
    EXPECT_EQ(messageOf([&] { runTask(service->fillForm(input, {}, false, JobContext())); }),
              currentL10n()->pdfFillSnackEmpty());
}

// Filled values as the engine reads them from the written file; flattened,
// the fields are gone and their values are page text.
TEST_F(PdfTextTest, FilledFormsCarryTheValues)
{
    const QString input = path("form.pdf");
    writeFileBytes(input, testing::acroFormPdf());
    // The values come in mixed types on purpose. The number 42 must read back as the text "42",
    // and the single string "green" as a list with one choice. address.street is the full dotted
    // name of the field.
    const QList<std::pair<QString, QVariant>> values{
        {QStringLiteral("name"), QStringLiteral("Grace Hopper")},
        {QStringLiteral("agree"), false},
        {QStringLiteral("colors"), QStringLiteral("green")},
        {QStringLiteral("address.street"), 42},
    };
    for (const bool flatten : {false, true}) {
        SCOPED_TRACE(flatten ? "flattened" : "fillable");
        const QString output = runTask(service->fillForm(input, values, flatten, JobContext()));
        EXPECT_EQ(QFileInfo(output).fileName(), flatten ? QStringLiteral("form-filled-flat.pdf") : QStringLiteral("form-filled.pdf"));
        const ReadBack back = readBack(output);
        if (flatten) {
            // Flattening leaves no fields to ask, so the values are looked for in the page text
            // and the field checks below are skipped.
            EXPECT_TRUE(back.fields.isEmpty());
            ASSERT_EQ(back.texts.size(), 1);
            EXPECT_TRUE(back.texts.at(0).contains(QStringLiteral("Grace Hopper"))) << back.texts.at(0).toStdString();
            EXPECT_TRUE(back.texts.at(0).contains(QStringLiteral("42"))) << back.texts.at(0).toStdString();
            continue;
        }
        EXPECT_EQ(valueOf(back.fields, QStringLiteral("name")), sheaf::PdfFormFieldValue(sheaf::PdfTextValue{"Grace Hopper"}));
        EXPECT_EQ(valueOf(back.fields, QStringLiteral("agree")), sheaf::PdfFormFieldValue(sheaf::PdfCheckedValue{false}));
        EXPECT_EQ(valueOf(back.fields, QStringLiteral("colors")),
                  sheaf::PdfFormFieldValue(sheaf::PdfMultiChoiceValue{{QStringLiteral("green")}}));
        EXPECT_EQ(valueOf(back.fields, QStringLiteral("address.street")), sheaf::PdfFormFieldValue(sheaf::PdfTextValue{"42"}));
    }
    // Ticking goes back on; the source keeps its own values.
    const QString ticked = runTask(service->fillForm(input, {{QStringLiteral("agree"), true}}, false, JobContext()));
    EXPECT_EQ(valueOf(readBack(ticked).fields, QStringLiteral("agree")), sheaf::PdfFormFieldValue(sheaf::PdfCheckedValue{true}));
    EXPECT_EQ(valueOf(readBack(input).fields, QStringLiteral("name")), sheaf::PdfFormFieldValue(sheaf::PdfTextValue{"Ada"}));
    // A field the form lacks fails the fill and writes nothing more.
    const auto written = [&] { return QDir(lib(QStringLiteral("PDFs"))).entryList({QStringLiteral("*.pdf")}, QDir::Files); };
    // The fills above have already written files, so the failed one is measured against this
    // listing.
    const QStringList before = written();
    const QString missing = messageOf([&] {
        runTask(service->fillForm(input, {{QStringLiteral("nobody"), QStringLiteral("x")}}, false, JobContext()));
    });
    // Only the presence of a message is required here, not its wording.
    EXPECT_FALSE(missing.isEmpty());
    EXPECT_EQ(written(), before);
}

// The invisible layer holds the runs' text where the runs lie on the page as
// shown, upright or turned; pages without runs stay without text.
TEST_F(PdfTextTest, HiddenTextIsFoundWhereItsRunsLie)
{
    for (const int rotation : {0, 90}) {
        SCOPED_TRACE(rotation);
        const QString input = path(QStringLiteral("scan-%1.pdf").arg(rotation));
        writeFileBytes(input, testing::whitePagePdf(rotation, std::nullopt, 2));
        // The page is 600 by 800 and a quarter turn shows it as 800 by 600. Runs are given in
        // displayed coordinates, so the sides used for the fractions swap as well.
        const double shownWidth = rotation == 90 ? 800 : 600;
        const double shownHeight = rotation == 90 ? 600 : 800;
        // Upright, the run starts at 60 / 600 = 0.1 across and 100 / 800 = 0.125 down. On the
        // turned page the same numbers mean 60 / 800 = 0.075 and 100 / 600, about 0.167.
        const HiddenTextRun run{QStringLiteral("quarterly figures"), 60, 100, 240, 24};
        // A list for a page past the last is ignored.
        const QString output = runTask(service->addHiddenText(
            input, {{run}, {}, {HiddenTextRun{QStringLiteral("ghost"), 0, 0, 50, 10}}}, JobContext()));
        const ReadBack back = readBack(output);
        // Three lists went in for two pages; the one with "ghost" must not add a page.
        ASSERT_EQ(back.texts.size(), 2);
        EXPECT_EQ(back.texts.at(0), QStringLiteral("quarterly figures"));
        EXPECT_EQ(back.texts.at(1), QString());
        // Only the first word is searched, so the hit begins at the run's left edge but covers
        // just part of its width. That is why the width is not compared below.
        const QList<TextHit> hits = runTask(service->findText(output, QStringLiteral("quarterly")));
        ASSERT_EQ(hits.size(), 1);
        EXPECT_EQ(hits.at(0).page, 0);
        EXPECT_NEAR(hits.at(0).box.x, run.left / shownWidth, 0.03);
        EXPECT_NEAR(hits.at(0).box.y, run.top / shownHeight, 0.03);
        EXPECT_NEAR(hits.at(0).box.height, run.height / shownHeight, 0.03);
    }
}

TEST_F(PdfTextTest, ScrubbedFilesKeepNoMetadata)
{
    const QByteArray xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><dc:creator>XMPAUTHOR</dc:creator></x:xmpmeta>";
    const QString input = path("report.pdf");
    // Objects are numbered from 1 in list order, which is what references such as 5 0 R and 7 0 R
    // count on; inserting one shifts them all. The content stream's length of 41 is written by
    // hand and has to follow any change to its text.
    writeFileBytes(input, testing::pdfFromObjects(
                              {"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R"
                               " /Resources << /Font << /F1 6 0 R >> >> >>",
                               "<< /Length 41 >>\nstream\nBT /F1 24 Tf 72 700 Td (kept words) Tj ET\nendstream",
                               "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(xmp.size()) + " >>\nstream\n" + xmp
                                   + "\nendstream",
                               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                               "<< /Title (INFOTITLE) /Author (INFOAUTHOR) /Subject (INFOSUBJECT) /Keywords (INFOKEYS)"
                               " /Creator (INFOCREATOR) /Producer (INFOPRODUCER) >>"},
                              " /Info 7 0 R"));
    // Shows that the engine does see the title beforehand; without this, its absence after
    // scrubbing would prove nothing.
    ASSERT_EQ(readBack(input).info.at(0), QStringLiteral("INFOTITLE"));

    const QString output = runTask(service->scrubMetadata(input, JobContext()));
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("report-clean.pdf"));
    const ReadBack back = readBack(output);
    for (const auto& entry : back.info) {
        // An entry has to be gone altogether, as one that is present but empty would fail here
        // too.
        EXPECT_FALSE(entry) << entry.value_or(QString()).toStdString();
    }
    EXPECT_EQ(back.texts, QStringList{QStringLiteral("kept words")});
    const Catalog catalog = catalogOf(output);
    EXPECT_FALSE(catalog.trailer.contains("Info"));
    EXPECT_FALSE(catalog.root.contains("Metadata"));
    // Dropping the references alone could leave the old objects in the file, so the raw bytes are
    // searched as well.
    for (const char* trace : {"XMPAUTHOR", "INFOTITLE", "INFOAUTHOR", "INFOPRODUCER"}) {
        EXPECT_FALSE(catalog.bytes.contains(trace)) << trace;
    }
}

// The PDF/A copy names its output intent and its conformance in XMP, keeps
// its pages and their text, and avoids what PDF/A-1 forbids.
TEST_F(PdfTextTest, PdfACopiesCarryTheirMarkers)
{
    const QString input = path("words.pdf");
    writeFileBytes(input, testing::wordsPdf({QStringLiteral("first"), QStringLiteral("second")}));
    const QString output = runTask(service->toPdfA(input, JobContext()), 180000);
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("words-pdfa.pdf"));
    const ReadBack back = readBack(output);
    EXPECT_EQ(back.texts, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // PDF/A-1 builds on PDF 1.4.
    EXPECT_EQ(back.version, QStringLiteral("1.4"));

    const Catalog catalog = catalogOf(output);
    EXPECT_FALSE(catalog.trailer.contains("Encrypt"));
    // Cross-reference streams came with PDF 1.5, so a PDF/A-1 file has to use the classic table.
    EXPECT_FALSE(catalog.xrefStreams);
    EXPECT_TRUE(catalog.root.contains("Metadata"));
    ASSERT_TRUE(catalog.root.contains("OutputIntents"));
    EXPECT_TRUE(catalog.bytes.contains("/GTS_PDFA1"));
    // The XMP packet is unfiltered, as PDF/A-1 asks, so its identification reads as written.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("pdfaid:part(=['\"]|>)1")).match(QString::fromLatin1(catalog.bytes)).hasMatch());
    // XMP may write a property as an attribute, conformance="B", or as an element, conformance>B,
    // and the pattern takes either. fromLatin1 maps every byte to one character, so binary data
    // around the packet does not disturb the match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("pdfaid:conformance(=['\"]|>)B")).match(QString::fromLatin1(catalog.bytes)).hasMatch());
}

} // namespace
} // namespace orvel
