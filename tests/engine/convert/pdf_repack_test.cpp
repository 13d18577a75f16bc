// The qpdf pass of a compressing save (orvel_repack_pdf with recompress):
// Flate data stored at a lower level is deflated again at zlib's best,
// while data whose zlib header says a best level wrote it keeps its stored
// bytes, also in an encrypted file; either way it decodes to what it was.
#include "convert/pdf_repack.h"
#include "engine_harness.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

using namespace convert_test;

namespace {

// Page text that compresses differently at zlib's levels 7 and 9.
QByteArray pageText()
{
    QByteArray text;
    uint32_t seed = 7;
    for (int line = 0; line < 2000; ++line) {
        seed = seed * 1664525u + 1013904223u;
        text += "BT /F1 9 Tf 20 " + QByteArray::number(int(seed >> 22)) + " Td (Line " + QByteArray::number(line)
            + " of " + QByteArray::number(seed % 977) + ") Tj ET\n";
    }
    return text;
}

// zlib's stream of data at level (qCompress puts the length before it).
QByteArray deflated(const QByteArray& data, int level)
{
    return qCompress(data, level).mid(4);
}

// One page whose content stream stores stored under /FlateDecode.
QByteArray pageWithContent(const QByteArray& stored)
{
    return engine_test::makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        engine_test::streamObject("/Filter /FlateDecode", stored),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

// The document written again by MuPDF with AES encryption, no user password.
QByteArray encrypted(fz_context* ctx, const QByteArray& pdf)
{
    QByteArray out;
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), size_t(pdf.size()));
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    fz_buffer* buffer = fz_new_buffer(ctx, 1 << 16);
    fz_output* o = fz_new_output_with_buffer(ctx, buffer);
    pdf_write_options options = pdf_default_write_options;
    options.do_encrypt = PDF_ENCRYPT_AES_128;
    fz_strlcpy(options.opwd_utf8, "owner", sizeof options.opwd_utf8);
    pdf_write_document(ctx, doc, o, &options);
    fz_close_output(ctx, o);
    out = QByteArray(reinterpret_cast<const char*>(buffer->data), qsizetype(buffer->len));
    fz_drop_output(ctx, o);
    fz_drop_buffer(ctx, buffer);
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    return out;
}

// orvel_repack_pdf with recompress over pdf; empty when it fails.
QByteArray repacked(const QByteArray& pdf)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {};
    file.close();
    FILE* output = std::fopen(out.toLocal8Bit().constData(), "wb");
    if (!output)
        return {};
    const int ok = orvel_repack_pdf(in.toLocal8Bit().constData(), output, "", 1);
    std::fclose(output);
    QFile result(out);
    return ok == 1 && result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
}

// The same rewrite taking the deflates done ahead over earlier (empty: a
// file that is no PDF); empty when it fails.
QByteArray repackedAhead(const QByteArray& pdf, const QByteArray& earlier)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), before = dir.filePath("before.pdf"), out = dir.filePath("out.pdf");
    for (const auto& [path, bytes] : {std::pair{in, pdf}, std::pair{before, earlier.isEmpty() ? "nothing" : earlier}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
    }
    orvel_deflates_ahead* ahead = orvel_deflates_ahead_start(before.toLocal8Bit().constData(), "", nullptr);
    FILE* output = std::fopen(out.toLocal8Bit().constData(), "wb");
    const int ok = output ? orvel_repack_pdf_ahead(in.toLocal8Bit().constData(), output, "", ahead) : 0;
    orvel_deflates_ahead_drop(ahead);
    if (output)
        std::fclose(output);
    QFile result(out);
    return ok == 1 && result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
}

// Page 1's content stream of pdf: its stored bytes (decrypted) and its data.
struct Content {
    QByteArray stored, data;
};

Content contentOf(fz_context* ctx, const QByteArray& pdf)
{
    Content content;
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), size_t(pdf.size()));
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    if (pdf_needs_password(ctx, doc)) {
        EXPECT_TRUE(pdf_authenticate_password(ctx, doc, ""));
    }
    pdf_obj* contents = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 0), PDF_NAME(Contents));
    fz_buffer* stored = pdf_load_raw_stream(ctx, contents);
    fz_buffer* data = pdf_load_stream(ctx, contents);
    content.stored = QByteArray(reinterpret_cast<const char*>(stored->data), qsizetype(stored->len));
    content.data = QByteArray(reinterpret_cast<const char*>(data->data), qsizetype(data->len));
    fz_drop_buffer(ctx, stored);
    fz_drop_buffer(ctx, data);
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    return content;
}

TEST(PdfRepackTest, FlateDataIsDeflatedAtTheBestLevelUnlessItsHeaderSaysItWasAlready)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    const QByteArray text = pageText();
    // Else the level-7 case could not tell a copy from a new deflate.
    ASSERT_NE(deflated(text, 7), deflated(text, 9));
    const struct {
        const char* name;
        int level;
        bool encrypt;
        bool kept; // the stored bytes as they were, else deflated at 9
    } cases[] = {
        {"fastest", 1, false, false},
        {"default", 6, false, false},
        {"level 7, whose header reads as the best", 7, false, true},
        {"best", 9, false, true},
        {"default, encrypted", 6, true, false},
        {"level 7, encrypted", 7, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray stored = deflated(text, c.level);
        const QByteArray plain = pageWithContent(stored);
        const QByteArray input = c.encrypt ? encrypted(ctx, plain) : plain;
        const QByteArray output = repacked(input);
        ASSERT_FALSE(output.isEmpty());
        const Content got = contentOf(ctx, output);
        EXPECT_EQ(got.data, text);
        EXPECT_EQ(got.stored, c.kept ? stored : deflated(text, 9));
    }
}

// Pages whose content streams are stored at each level in turn, more of
// them than threads deflate at once, and one of noise stored at level 0,
// which no deflate shortens: every page decodes as it did, each stream
// deflated anew is stored as zlib's best level stores its data, and the
// noise keeps its stored bytes.
TEST(PdfRepackTest, EveryStreamOfAManyPageFileIsDeflatedAtTheBestLevelOrKeptWhereThatIsNoShorter)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    const int pages = 24, noisy = 13;
    const int levels[] = {1, 6, 9, 3};
    QByteArray noise(100000, '\0');
    uint32_t state = 99;
    for (char& c : noise) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    std::vector<QByteArray> texts, stored;
    QByteArray kids;
    std::vector<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (int i = 0; i < pages; ++i) {
        texts.push_back(i == noisy ? noise : "% page " + QByteArray::number(i) + "\n" + pageText());
        stored.push_back(deflated(texts.back(), i == noisy ? 0 : levels[i % 4]));
        const int page = 4 + 2 * i;
        kids += QByteArray::number(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents "
                          + QByteArray::number(page + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back(engine_test::streamObject("/Filter /FlateDecode", stored.back()));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    const QByteArray output = repacked(engine_test::makePdfObjects(objects));
    ASSERT_FALSE(output.isEmpty());
    fz_stream* stm =
        fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(output.constData()), size_t(output.size()));
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    ASSERT_EQ(pdf_count_pages(ctx, doc), pages);
    for (int i = 0; i < pages; ++i) {
        SCOPED_TRACE(i);
        pdf_obj* contents = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(Contents));
        fz_buffer* raw = pdf_load_raw_stream(ctx, contents);
        fz_buffer* data = pdf_load_stream(ctx, contents);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data->data), qsizetype(data->len)), texts[size_t(i)]);
        const QByteArray want = i == noisy || levels[i % 4] == 9 ? stored[size_t(i)] : deflated(texts[size_t(i)], 9);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(raw->data), qsizetype(raw->len)), want);
        fz_drop_buffer(ctx, raw);
        fz_drop_buffer(ctx, data);
    }
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
}

// Every page's content stream of pdf, as contentOf gives page 1's.
std::vector<Content> contentsOf(fz_context* ctx, const QByteArray& pdf)
{
    std::vector<Content> all;
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), size_t(pdf.size()));
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    if (pdf_needs_password(ctx, doc)) {
        EXPECT_TRUE(pdf_authenticate_password(ctx, doc, ""));
    }
    for (int i = 0; i < pdf_count_pages(ctx, doc); ++i) {
        pdf_obj* contents = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(Contents));
        fz_buffer* stored = pdf_load_raw_stream(ctx, contents);
        fz_buffer* data = pdf_load_stream(ctx, contents);
        all.push_back({QByteArray(reinterpret_cast<const char*>(stored->data), qsizetype(stored->len)),
                       QByteArray(reinterpret_cast<const char*>(data->data), qsizetype(data->len))});
        fz_drop_buffer(ctx, stored);
        fz_drop_buffer(ctx, data);
    }
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    return all;
}

// A file of pages with the given texts, each stored at level 6 (or 9 where
// best is set for it), with pad objects before the pages so that the same
// pages can sit under other object numbers.
QByteArray pagesAt(const std::vector<QByteArray>& texts, int pad, const std::vector<bool>& best = {})
{
    std::vector<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (int k = 0; k < pad; ++k)
        objects.push_back("<< /Pad " + QByteArray::number(k) + " >>");
    QByteArray kids;
    for (size_t i = 0; i < texts.size(); ++i) {
        const int page = int(objects.size()) + 1;
        kids += QByteArray::number(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents "
                          + QByteArray::number(page + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back(
            engine_test::streamObject("/Filter /FlateDecode", deflated(texts[i], i < best.size() && best[i] ? 9 : 6)));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(int(texts.size())) + " >>";
    return engine_test::makePdfObjects(objects);
}

// Deflates done ahead over an earlier file change nothing in the rewrite:
// a stream whose stored data the earlier file has takes its deflate, one
// whose data changed (or that sits under another number, or is encrypted
// under another one) is stored as its own data deflates, and an earlier
// file that is no PDF, or has no stream to deflate, leaves the rewrite to
// itself.
TEST(PdfRepackTest, DeflatesDoneAheadOverAnEarlierFileGiveTheRewriteItWritesWithoutThem)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    std::vector<QByteArray> texts, changed;
    for (int i = 0; i < 6; ++i)
        texts.push_back("% page " + QByteArray::number(i) + "\n" + pageText());
    changed = texts;
    changed[2] = "% another page\n" + pageText();
    const QByteArray input = pagesAt(texts, 0);
    const struct {
        const char* name;
        QByteArray pdf, earlier;
    } cases[] = {
        {"the same file", input, input},
        {"a page changed, the rest under other numbers", input, pagesAt(changed, 3)},
        {"encrypted, the earlier file under other numbers", encrypted(ctx, input), encrypted(ctx, pagesAt(texts, 2))},
        {"no PDF", input, QByteArray()},
        {"nothing to deflate", input, pagesAt(texts, 0, std::vector<bool>(texts.size(), true))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray alone = repacked(c.pdf), ahead = repackedAhead(c.pdf, c.earlier);
        ASSERT_FALSE(alone.isEmpty());
        ASSERT_FALSE(ahead.isEmpty());
        const std::vector<Content> want = contentsOf(ctx, alone), got = contentsOf(ctx, ahead);
        ASSERT_EQ(got.size(), texts.size());
        ASSERT_EQ(want.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].data, texts[i]);
            EXPECT_EQ(got[i].stored, deflated(texts[i], 9));
            EXPECT_EQ(got[i].stored, want[i].stored);
        }
    }
}

// Two pages, each with a content stream, every line ended by eol (the
// cross-reference rows too, each 20 bytes), and "stream" by CR LF, which
// qpdf takes without a warning.
QByteArray twoPagesEndedBy(const QByteArray& eol)
{
    const QByteArray content = "BT /F1 24 Tf 20 100 Td (Turned) Tj ET";
    const std::vector<QByteArray> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate 90 /Contents 5 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>" + eol + "stream\r\n" + content + eol + "endstream",
    };
    QByteArray pdf = "%PDF-1.7" + eol;
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qsizetype(i) + 1) + " 0 obj" + eol + bodies[i] + eol + "endobj" + eol;
    }
    const qsizetype xref = pdf.size();
    const QByteArray rowEnd = eol.size() == 2 ? eol : " " + eol;
    pdf += "xref" + eol + "0 " + QByteArray::number(qsizetype(bodies.size()) + 1) + eol + "0000000000 65535 f" + rowEnd;
    for (const qsizetype at : offsets)
        pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n" + rowEnd;
    pdf += "trailer" + eol + "<< /Size " + QByteArray::number(qsizetype(bodies.size()) + 1) + " /Root 1 0 R >>" + eol
        + "startxref" + eol + QByteArray::number(xref) + eol + "%%EOF" + eol;
    return pdf;
}

// The bytes orvel_turn_pages_pdf reads, failing from failFrom on (-1: never).
struct MemoryInput {
    QByteArray bytes;
    long long failFrom = -1;
};

long long readMemory(void* opaque, long long offset, unsigned char* into, size_t count)
{
    const MemoryInput* input = static_cast<const MemoryInput*>(opaque);
    if (offset < 0 || (input->failFrom >= 0 && offset + (long long)count > input->failFrom))
        return -1;
    const long long n = std::min<long long>((long long)count, std::max<long long>(0, input->bytes.size() - offset));
    std::memcpy(into, input->bytes.constData() + offset, size_t(n));
    return n;
}

// The stored data a turn's stream reader hands on, by object number: what
// it was asked for, and from which stream it fails (-1: none), halfway
// through.
struct StreamsGiven {
    std::map<int, QByteArray> data;
    int failing = -1;
    std::vector<int> asked;
};

int giveStream(void* reader, int num, orvel_stream_sink write, void* sink)
{
    StreamsGiven* given = static_cast<StreamsGiven*>(reader);
    given->asked.push_back(num);
    const auto found = given->data.find(num);
    if (found == given->data.end())
        return 0;
    const QByteArray& data = found->second;
    const qsizetype half = data.size() / 2;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    if (!write(sink, bytes, size_t(half)) || num == given->failing)
        return 0;
    return write(sink, bytes + half, size_t(data.size() - half));
}

// The turn of pages (turns[i] -1: as it is) over input, the streams read
// through streams where given; empty when it fails.
QByteArray turned(const MemoryInput& input, std::vector<int> turns, StreamsGiven* streams = nullptr)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out.pdf");
    FILE* output = std::fopen(out.toLocal8Bit().constData(), "wb");
    if (!output)
        return {};
    const int ok = orvel_turn_pages_pdf(readMemory, const_cast<MemoryInput*>(&input), input.bytes.size(), output, "",
                                        int(turns.size()), turns.data(), streams ? giveStream : nullptr, streams);
    std::fclose(output);
    QFile result(out);
    return ok == 1 && result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
}

// qpdf reads the turn's input from the reader as it needs it: a file is
// read alike whatever its line ends (a cross-reference row is found by
// them), and a read that fails fails the turn instead of writing a file.
TEST(PdfRepackTest, ATurnReadsItsInputThroughTheReaderWhateverItsLineEnds)
{
    const struct {
        const char* name;
        QByteArray eol;
    } ends[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        const MemoryInput input{twoPagesEndedBy(end.eol)};
        const QByteArray out = turned(input, {180, -1});
        ASSERT_FALSE(out.isEmpty());
        QPDF q;
        q.setSuppressWarnings(true);
        q.processMemoryFile("turned", out.constData(), size_t(out.size()));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[0].getAttribute("/Rotate", false).getIntValue(), 180);
        EXPECT_EQ(pages[1].getAttribute("/Rotate", false).getIntValue(), 90);
        const std::shared_ptr<Buffer> data = pages[1].getObjectHandle().getKey("/Contents").getStreamData();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())),
                  "BT /F1 24 Tf 20 100 Td (Turned) Tj ET");
        EXPECT_FALSE(q.anyWarnings());
    }
    const QByteArray pdf = twoPagesEndedBy("\n");
    const struct {
        const char* name;
        long long failFrom;
    } failures[] = {{"its first bytes", 0}, {"its content stream", pdf.indexOf("BT /F1")}, {"its end", pdf.size() - 8}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        EXPECT_TRUE(turned(MemoryInput{pdf, failure.failFrom}, {180, -1}).isEmpty());
    }
}

// The stream data of a page's images, stored data of at least 64 KiB.
struct ImagePage {
    QByteArray pdf;
    QByteArray flate; // object 5's stored data (Flate)
    QByteArray raw; // object 6's (no filter)
};

ImagePage imagePage()
{
    QByteArray samples;
    uint32_t state = 11;
    for (int i = 0; i < 200 * 200 * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        samples += char(state >> 24);
    }
    ImagePage page;
    page.flate = qCompress(samples, 1).mid(4);
    page.raw = samples;
    const QByteArray image = "/Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8";
    page.pdf = engine_test::makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
        " /Resources << /XObject << /A 5 0 R /B 6 0 R >> >> >>",
        engine_test::streamObject("", "q 100 0 0 100 0 0 cm /A Do Q q 100 0 0 100 100 100 cm /B Do Q"),
        engine_test::streamObject(image + " /Filter /FlateDecode", page.flate),
        engine_test::streamObject(image, page.raw),
    });
    return page;
}

// The data of the first page's image named name in pdf as qpdf reads it,
// stored or decoded.
QByteArray imageData(const QByteArray& pdf, const char* name, bool stored)
{
    QPDF q;
    q.setSuppressWarnings(true);
    q.processMemoryFile("turned", pdf.constData(), size_t(pdf.size()));
    QPDFObjectHandle page = q.getAllPages().at(0);
    QPDFObjectHandle image = page.getKey("/Resources").getKey("/XObject").getKey(name);
    const std::shared_ptr<Buffer> data = stored ? image.getRawStreamData() : image.getStreamData();
    return QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
}

// A turn given a stream reader writes the stored data of each large
// stream it copies as stored (here the Flate image) as the reader hands it,
// not as qpdf reads the file, and asks for no other (the unfiltered image,
// which it may store anew, and the short content, which qpdf reads as it
// does without a reader); a reader that fails,
// also halfway through a stream, fails the turn instead of leaving the
// stream cut short.
TEST(PdfRepackTest, ATurnTakesTheDataOfItsLargeStoredStreamsFromTheStreamReader)
{
    const ImagePage page = imagePage();
    QByteArray changed = page.flate;
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x5a);
    const struct {
        const char* name;
        QByteArray given;
        int failing;
        bool written;
    } cases[] = {
        {"as stored", page.flate, -1, true},
        {"other bytes", changed, -1, true},
        {"fails halfway", page.flate, 5, false},
        {"has none", {}, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamsGiven streams;
        if (!c.given.isEmpty())
            streams.data[5] = c.given;
        streams.failing = c.failing;
        const QByteArray out = turned(MemoryInput{page.pdf}, {90}, &streams);
        EXPECT_EQ(streams.asked, std::vector<int>{5});
        ASSERT_EQ(!out.isEmpty(), c.written);
        if (!c.written)
            continue;
        EXPECT_EQ(imageData(out, "/A", true), c.given);
        EXPECT_EQ(imageData(out, "/B", false), page.raw);
    }
}

} // namespace
