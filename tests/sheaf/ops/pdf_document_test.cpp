#include "bridge/shared_bridge.h"
#include "orvel_abi/engine_abi.h"
#include "sheaf/io/file_sink.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"
#include "sheaf/ops/pdf_sugar.h"

#include "support/pdf_file.h"
#include "support/pdf_file_test.h"
#include "support/run_task.h"
#include "support/sheaf_fixture.h"
#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <functional>

using namespace sheaf;
using namespace sheaf_test;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

class PdfDocument : public PdfFileTest {
protected:
    // A copy of a three-page document encrypted with AES-256.
    DataSourcePtr encrypted(const QString& user, const QString& owner, PdfPermissions permissions)
    {
        return encrypt("encrypted.pdf", file("plain.pdf", makePdf({"one", "two", "three"})),
                       PdfEncryptionConfig{owner, user, PdfEncryptionAlgorithm::aes256, permissions});
    }
};

// A file source that counts the reads left to the main thread (those the
// engine's thread could not take from the bytes fetched ahead), and can run a
// step at one of them.
class WatchedFileSource : public FileSource {
public:
    using FileSource::FileSource;
    QCoro::Task<QByteArray> readAt(qint64 offset, qint64 count) override
    {
        ++mainThreadReads;
        if (onMainThreadRead) {
            onMainThreadRead(mainThreadReads);
        }
        return FileSource::readAt(offset, count);
    }
    // As a file on a network disk is read: the engine's thread takes only
    // what was fetched ahead.
    std::optional<qint64> readHere(qint64 offset, qint64 count, char* into) override
    {
        return heldOnly ? copyHeld(offset, count, into) : FileSource::readHere(offset, count, into);
    }
    int mainThreadReads = 0;
    bool heldOnly = false;
    std::function<void(int)> onMainThreadRead;
};

constexpr int kHeavyContentBytes = 3 << 20;

// One page whose content stream of about three megabytes draws small squares
// in colours that change with their place and ends with a line of text, so a
// block answered with the wrong bytes shows in the picture or the text.
QByteArray makeHeavyPage()
{
    QByteArray content;
    content.reserve(kHeavyContentBytes + 4096);
    for (int i = 0; content.size() < kHeavyContentBytes; ++i) {
        content += QByteArray::number((i % 97) / 97.0, 'f', 3) + " " + QByteArray::number((i % 89) / 89.0, 'f', 3)
            + " 0.5 rg " + QByteArray::number((i * 7) % 600) + " " + QByteArray::number((i * 13) % 780) + " 4 4 re f\n";
    }
    content += "BT /F1 12 Tf 72 72 Td (the end of a heavy page) Tj ET\n";
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

} // namespace

TEST_F(PdfDocument, OpenReportsFactsTextSearchAndRenders)
{
    RequestLog log(pdf->bridge()->router());
    auto doc = runTask(pdf->open(file("a.pdf", makePdf({"Hello one", "Hello two", "Hello three"}, 612, 792, 90))).toTask());
    EXPECT_EQ(log.requests.at(0).fields.keys(), QStringList{"sourceLength"});
    EXPECT_EQ(doc->pageCount(), 3);
    EXPECT_EQ(doc->version(), QString("1.7"));
    ASSERT_EQ(doc->pages().size(), 3);
    EXPECT_EQ(doc->pages()[0], (PdfPageInfo{612, 792, 90}));
    EXPECT_FALSE(doc->isEncrypted());
    EXPECT_FALSE(doc->permissions());
    EXPECT_FALSE(doc->encryptionAlgorithm());

    EXPECT_TRUE(runTask(doc->extract(PdfPagesSingle{1}).toTask()).contains("Hello two"));
    const auto hits = runTask(doc->search("three").toTask());
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].page, 2);
    EXPECT_GT(hits[0].rect.width, 0);
    EXPECT_TRUE(runTask(doc->formFields().toTask()).isEmpty());
    EXPECT_TRUE(runTask(collect(doc->extractImages())).isEmpty());

    const auto one = runTask(collect(doc->render(PdfPagesSingle{0}, PdfRenderSize{200, 300})));
    ASSERT_EQ(one.size(), 1);
    EXPECT_LE(one[0].width, 200);
    EXPECT_LE(one[0].height, 300);
    EXPECT_TRUE(one[0].data.startsWith("\x89PNG"));
    EXPECT_EQ(runTask(collect(doc->render(PdfPagesAll{}, PdfRenderSize{50, 50}))).size(), 3);
    // A page outside the document ends the stream with the engine's error.
    EXPECT_THROW(runTask(collect(doc->render(PdfPagesSingle{7}, PdfRenderSize{50, 50}))), PdfEngineError);

    runTask(doc->dispose().toTask());
    runTask(doc->dispose().toTask());
    EXPECT_EQ(log.of("docDispose").size(), 1);
    const int before = int(log.requests.size());
    try {
        doc->extract(PdfPagesSingle{0});
        FAIL();
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "This PdfDoc has been disposed");
    }
    EXPECT_THROW(doc->render(PdfPagesAll{}, {10, 10}), StateError);
    EXPECT_EQ(log.requests.size(), before);
    EXPECT_EQ(pdf->bridge()->router()->heldResourceCount(), 0) << "the kept source went with the document";
}

TEST_F(PdfDocument, ARenderThatKeepsNothingDecodedSaysSoAndDrawsTheSamePicture)
{
    RequestLog log(pdf->bridge()->router());
    auto doc = runTask(pdf->open(file("a.pdf", makePdf({"Hello one"}))).toTask());
    PdfRenderSize once{200, 300};
    once.keepDecoded = false;
    const auto kept = runTask(collect(doc->render(PdfPagesSingle{0}, PdfRenderSize{200, 300})));
    const auto dropped = runTask(collect(doc->render(PdfPagesSingle{0}, once)));
    ASSERT_EQ(kept.size(), 1);
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0].data, kept[0].data);
    const auto renders = log.of("render");
    ASSERT_EQ(renders.size(), 2);
    // An ordinary render's request is as it was; the other names the option.
    EXPECT_EQ(renders[0].fields.keys(), (QStringList{"handleId", "pageIndices", "maxWidth", "maxHeight", "hasSink"}));
    EXPECT_EQ(renders[1].fields.keys(),
              (QStringList{"handleId", "pageIndices", "maxWidth", "maxHeight", "keepDecoded", "hasSink"}));
    EXPECT_EQ(*renders[1].fields.find("keepDecoded"), WireValue(false));
    runTask(doc->dispose().toTask());
}

TEST_F(PdfDocument, DamagedFilesFailWithEngineErrors)
{
    QByteArray truncated = makePdf({"x"});
    truncated.truncate(truncated.size() / 3);
    QByteArray wrongXref = makePdf({"x"});
    wrongXref.replace("startxref\n", "startxref\n9");
    const QByteArray cases[] = {QByteArray("garbage, not a PDF"), truncated, QByteArray()};
    for (const auto& bytes : cases) {
        EXPECT_THROW(runTask(pdf->open(std::make_shared<MemorySource>(bytes)).toTask()), PdfEngineError);
    }
    // A broken cross-reference table is repaired.
    auto repaired = runTask(pdf->open(std::make_shared<MemorySource>(wrongXref)).toTask());
    EXPECT_EQ(repaired->pageCount(), 1);
}

TEST_F(PdfDocument, EncryptedDocumentsNeedTheirPassword)
{
    PdfPermissions permissions = PdfPermissions::all();
    permissions.modify = false;
    permissions.copy = false;
    auto source = encrypted("user", "owner", permissions);
    for (const auto& password : {std::optional<QString>(), std::optional<QString>("wrong")}) {
        try {
            runTask(pdf->open(source, password).toTask());
            FAIL();
        } catch (const PdfEngineError& e) {
            EXPECT_TRUE(e.message().contains("password", Qt::CaseInsensitive)) << e.message().toStdString();
        }
    }
    RequestLog log(pdf->bridge()->router());
    auto doc = runTask(pdf->open(source, QString("user")).toTask());
    EXPECT_EQ(log.requests.at(0).fields.keys(), (QStringList{"sourceLength", "password"}));
    EXPECT_TRUE(doc->isEncrypted());
    EXPECT_EQ(doc->encryptionAlgorithm(), PdfEncryptionAlgorithm::aes256);
    EXPECT_EQ(doc->permissions(), permissions);
    EXPECT_EQ(doc->pageCount(), 3);
}

TEST_F(PdfDocument, TwoBridgesWorkAtTheSameTime)
{
    auto other = Pdf::create();
    auto a = runTask(pdf->open(file("a.pdf", makePdf({"alpha"}))).toTask());
    auto b = runTask(other->open(file("b.pdf", makePdf({"bravo"}))).toTask());
    auto ta = a->extract(PdfPagesSingle{0});
    auto tb = b->extract(PdfPagesSingle{0});
    EXPECT_TRUE(runTask(tb.toTask()).contains("bravo"));
    EXPECT_TRUE(runTask(ta.toTask()).contains("alpha"));
    runTask(other->dispose());
}

TEST_F(PdfDocument, DisposedPdfRefusesWorkAndCancelsItsRequests)
{
    auto gated = std::make_shared<MemorySource>(makePdf({"a"}));
    gated->close();
    auto pending = pdf->open(gated);
    ASSERT_TRUE(waitUntil([&] { return gated->waiting > 0; }));
    runTask(pdf->dispose());
    runTask(pdf->dispose());
    gated->open();
    EXPECT_THROW(runTask(pending.toTask()), PdfCancelled);
    try {
        pdf->open(gated);
        FAIL();
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "This Pdf instance has been disposed");
    }
    EXPECT_THROW(pdf->bridge(), StateError);
}

TEST_F(PdfDocument, CancellingAnOpenEndsWithPdfCancelled)
{
    auto gated = std::make_shared<MemorySource>(makePdf({"a"}));
    gated->close();
    auto pending = pdf->open(gated);
    ASSERT_TRUE(waitUntil([&] { return gated->waiting > 0; }));
    pending.cancel();
    gated->open();
    EXPECT_THROW(runTask(pending.toTask()), PdfCancelled);
}

// A long content stream read front to back: after the read that fetches ahead,
// the engine's thread takes the following blocks itself, and the page comes
// out as it does from memory, where every read is the main thread's.
TEST_F(PdfDocument, BlocksFetchedAheadReachTheEngineWithoutTheMainThread)
{
    const QByteArray bytes = makeHeavyPage();
    writeFile(path("heavy.pdf"), bytes);
    auto source = std::make_shared<WatchedFileSource>(path("heavy.pdf"));
    source->heldOnly = true;
    auto doc = runTask(pdf->open(source).toTask());
    auto fromMemory = runTask(pdf->open(std::make_shared<MemorySource>(bytes)).toTask());
    const int before = source->mainThreadReads;
    EXPECT_TRUE(runTask(doc->extract(PdfPagesSingle{0}).toTask()).contains("the end of a heavy page"));
    const int blocks = kHeavyContentBytes / ORVEL_READ_DATA_SIZE;
    EXPECT_LT(source->mainThreadReads - before, blocks / 4);

    const auto drawn = runTask(collect(doc->render(PdfPagesSingle{0}, PdfRenderSize{300, 400})));
    const auto expected = runTask(collect(fromMemory->render(PdfPagesSingle{0}, PdfRenderSize{300, 400})));
    ASSERT_EQ(drawn.size(), 1);
    ASSERT_EQ(expected.size(), 1);
    EXPECT_EQ(drawn[0].data, expected[0].data);
}

// The file goes away, or the request is cancelled, at a read in the middle of
// the stream: the blocks fetched before are still answered off the main
// thread, and the next read the main thread gets fails or finds the request
// stopped; the text stops there, the document goes on working.
// A file on a local disk is read by the engine's thread itself: an open, a
// text and a render take nothing from the main thread and come out as they do
// from memory. Once the file is gone, a read past what was fetched goes to
// the main thread, whose read fails as before.
TEST_F(PdfDocument, ALocalFileIsReadWithoutTheMainThread)
{
    const QByteArray bytes = makeHeavyPage();
    writeFile(path("heavy.pdf"), bytes);
    auto source = std::make_shared<WatchedFileSource>(path("heavy.pdf"));
    ASSERT_TRUE(source->readsHere());
    auto doc = runTask(pdf->open(source).toTask());
    auto fromMemory = runTask(pdf->open(std::make_shared<MemorySource>(bytes)).toTask());
    EXPECT_TRUE(runTask(doc->extract(PdfPagesSingle{0}).toTask()).contains("the end of a heavy page"));
    const auto drawn = runTask(collect(doc->render(PdfPagesSingle{0}, PdfRenderSize{300, 400})));
    const auto expected = runTask(collect(fromMemory->render(PdfPagesSingle{0}, PdfRenderSize{300, 400})));
    ASSERT_EQ(drawn.size(), 1);
    ASSERT_EQ(expected.size(), 1);
    EXPECT_EQ(drawn[0].data, expected[0].data);
    EXPECT_EQ(source->mainThreadReads, 0);

    auto again = std::make_shared<WatchedFileSource>(path("heavy.pdf"));
    auto reopened = runTask(pdf->open(again).toTask());
    ASSERT_TRUE(QFile::remove(path("heavy.pdf")));
    // MuPDF keeps what it read of a content stream it cannot finish.
    EXPECT_FALSE(runTask(reopened->extract(PdfPagesSingle{0}).toTask()).contains("the end of a heavy page"));
    EXPECT_GT(again->mainThreadReads, 0);
    runTask(reopened->dispose().toTask());
    runTask(fromMemory->dispose().toTask());
    runTask(doc->dispose().toTask());
}

// A document keeps reading the file it was opened from; a file cut short or
// replaced under it does not lend the document other bytes: the page's text
// stops short of its end or the request fails, and the document can still be
// disposed of.
TEST_F(PdfDocument, AFileCutShortOrReplacedUnderAnOpenDocumentIsNotReadAsIt)
{
    const QByteArray bytes = makeHeavyPage();
    const QString file = path("heavy.pdf");
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"cut short", [&] { ASSERT_TRUE(QFile::resize(file, bytes.size() / 3)); }},
        {"replaced by another file of its size",
         [&] {
             QByteArray other = bytes;
             other.replace("the end of a heavy page", "the end of other pages!");
             ASSERT_EQ(other.size(), bytes.size());
             writeFile(path("copy.pdf"), other);
             ASSERT_TRUE(QFile::remove(file));
             ASSERT_TRUE(QFile::rename(path("copy.pdf"), file));
         }},
    };
    for (const auto& c : cases) {
        writeFile(file, bytes);
        auto source = std::make_shared<FileSource>(file);
        auto doc = runTask(pdf->open(source).toTask());
        c.change();
        QString text;
        try {
            text = runTask(doc->extract(PdfPagesSingle{0}).toTask());
        } catch (const std::exception&) {
        }
        EXPECT_FALSE(text.contains("the end of a heavy page")) << c.name;
        EXPECT_FALSE(text.contains("the end of other pages!")) << c.name;
        runTask(doc->dispose().toTask());
    }
}

TEST_F(PdfDocument, AFileThatGoesOrACancelMidStreamEndsTheRequest)
{
    const QByteArray bytes = makeHeavyPage();
    for (const bool cancel : {false, true}) {
        writeFile(path("heavy.pdf"), bytes);
        auto source = std::make_shared<WatchedFileSource>(path("heavy.pdf"));
        source->heldOnly = true;
        auto doc = runTask(pdf->open(source).toTask());
        const int before = source->mainThreadReads;
        auto pending = doc->extract(PdfPagesSingle{0});
        // By the third read of the stream the main thread gets, one has fetched
        // ahead and the engine's thread has taken the blocks after it.
        source->onMainThreadRead = [&](int read) {
            if (read != before + 3) {
                return;
            }
            if (cancel) {
                pending.cancel();
            } else {
                ASSERT_TRUE(QFile::remove(path("heavy.pdf")));
            }
        };
        if (cancel) {
            EXPECT_THROW(runTask(pending.toTask()), PdfCancelled);
            source->onMainThreadRead = {};
            EXPECT_TRUE(runTask(doc->extract(PdfPagesSingle{0}).toTask()).contains("the end of a heavy page"));
        } else {
            // MuPDF keeps what it read of a content stream it cannot finish.
            EXPECT_FALSE(runTask(pending.toTask()).contains("the end of a heavy page"));
            EXPECT_TRUE(runTask(doc->formFields().toTask()).isEmpty());
        }
        runTask(doc->dispose().toTask());
    }
}
