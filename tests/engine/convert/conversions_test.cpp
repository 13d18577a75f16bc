// PDF/A and the office conversions against the real Ghostscript and
// LibreOffice, on documents the tests make.
#include "app/services/office/office_suite.h"
#include "office_fixture.h"
#include "pdf_fixture.h"

#include "convert/conversions.h"
#include "convert/external_tool.h"
#include "convert/office_package.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace convert_test;

namespace {

// Outcome of one conversion. On success error is empty and code is 0; on a failure both come from
// the exception the engine threw. bytes holds whatever had reached the output by then, so tests
// check error before they look at bytes.
struct Converted {
    QByteArray bytes;
    std::vector<std::string> warnings;
    std::string error;
    int code = 0;
};

// Runs one conversion from bytes to bytes on ctx, as a lane would with its
// channels.
template <typename Call>
Converted convert(fz_context* ctx, const QByteArray& input, Call call)
{
    Converted c;
    char error[1024] = "";
    fz_stream* stm = nullptr;
    fz_buffer* out = nullptr;
    fz_output* o = nullptr;
    orvel_warnings warnings{nullptr, 0};
    int code = 0;
    // The fz_try macros are built on setjmp, so locals that change inside the block and are read
    // after an error must be named with fz_var; otherwise the compiler may keep them in registers
    // and the cleanup would see stale pointers.
    fz_var(code);
    fz_var(stm);
    fz_var(out);
    fz_var(o);
    fz_try(ctx)
    {
        // The stream reads input's memory in place, without a copy, so input has to outlive stm.
        // It does: stm is dropped in fz_always, before this function returns.
        stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(input.constData()), input.size());
        // 1 << 16 is 65,536 bytes of starting capacity, not a limit; the buffer grows as the
        // conversion writes.
        out = fz_new_buffer(ctx, 1 << 16);
        o = fz_new_output_with_buffer(ctx, out);
        call(ctx, stm, o, &warnings);
        // Closing flushes what the output still holds, so it must come before the buffer is read.
        // A call that throws skips this line, and the output is then dropped unclosed.
        fz_close_output(ctx, o);
    }
    fz_always(ctx)
    {
        // The drop functions accept null, so this also works when an allocation above failed and a
        // pointer was never set. out is left alone here because its bytes are still to be copied
        // below.
        fz_drop_output(ctx, o);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx)
    {
        // The code and message live in the context and the next engine error overwrites them, so
        // they are copied while still in the catch block. snprintf cuts a longer message to 1,023
        // characters and a terminator.
        code = fz_caught(ctx);
        std::snprintf(error, sizeof error, "%s", fz_caught_message(ctx));
    }
    c.code = code;
    c.error = error;
    // Runs after a failure too: out is null only when the buffer itself could not be made. A
    // cancelled or failed conversion therefore shows whether it had written anything.
    if (out) {
        unsigned char* data = nullptr;
        // data points into the buffer's own storage, so the QByteArray has to take its copy before
        // the buffer is dropped.
        size_t len = fz_buffer_storage(ctx, out, &data);
        c.bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
        fz_drop_buffer(ctx, out);
    }
    // Warnings are collected whether or not the call failed. The strings belong to the warnings
    // list, so they are copied here before orvel_drop_warnings releases them.
    for (int i = 0; i < warnings.count; i++)
        c.warnings.emplace_back(warnings.items[i]);
    orvel_drop_warnings(&warnings);
    return c;
}

// Office bytes to PDF bytes through convert(). The address in abort is handed on as it is, so
// another thread can set the flag while the call runs; it must stay valid until this returns.
Converted toPdf(fz_context* ctx, const QByteArray& input, const char* format, const volatile int* abort = nullptr)
{
    return convert(ctx, input, [&](fz_context* c, fz_stream* s, fz_output* o, orvel_warnings* w) {
        orvel_convert_to_pdf(c, s, format, o, abort, w);
    });
}

// PDF bytes to an office package through convert(). The tests pass "docx", "pptx" or "xlsx" as
// format and "keep" or "flow" as layout; for a workbook, keep gives a sheet per page and flow puts
// the pages on one sheet. There is no cancel flag and no way to give a password.
Converted fromPdf(fz_context* ctx, const QByteArray& input, const char* format, const char* layout)
{
    return convert(ctx, input, [&](fz_context* c, fz_stream* s, fz_output* o, orvel_warnings* w) {
        orvel_convert_from_pdf(c, s, format, layout, o, nullptr, w);
    });
}

// Builds a zip package in memory from part path to content. writePackage works on a file, so the
// bytes take a detour through a temporary folder, which is removed with dir when the function
// returns; the returned array is already read by then.
QByteArray package(const std::map<std::string, std::string>& parts)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("p.zip").toStdString();
    orvel::engine::writePackage(path, parts);
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A part that is absent and a part that is empty both come back as "".
// SpreadsheetKeepsColumnsAndPages uses that to check that a second sheet does not exist.
std::string partOf(const QByteArray& zip, const std::string& part)
{
    QTemporaryDir dir;
    QString path = dir.filePath("z.zip");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(zip);
    // QFile buffers its writes, and the package reader opens the path on its own, so the file must
    // be closed first or the reader could see a cut-off zip.
    f.close();
    return orvel::engine::readPackagePart(path.toStdString(), part).value_or("");
}

// Lists the part paths of a package given as bytes, by the same detour through a temporary file as
// partOf.
std::vector<std::string> partNames(const QByteArray& zip)
{
    QTemporaryDir dir;
    QString path = dir.filePath("z.zip");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(zip);
    f.close();
    return orvel::engine::packagePartNames(path.toStdString());
}

// Joins the content of the parts whose name ends in ".xml", so a test can look for a word without
// knowing which part the converter put it in. Relationship parts end in ".rels" and are left out.
std::string allXml(const QByteArray& zip)
{
    QTemporaryDir dir;
    QString path = dir.filePath("z.zip");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(zip);
    f.close();
    std::string all;
    for (const std::string& name : orvel::engine::packagePartNames(path.toStdString()))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
            all += orvel::engine::readPackagePart(path.toStdString(), name).value_or("");
    return all;
}

// Calls visit with the text of each page of a PDF, in order, as the stext
// flags gather it; false when the PDF could not be read to its end. visit
// may call the engine, which unwinds to here when it fails, so it keeps
// nothing on its frame that needs destroying.
template <typename Visit>
bool walkTextPages(fz_context* ctx, const QByteArray& pdf, Visit visit, int flags = 0)
{
    // Changed only in the catch block, where nothing can unwind past it any more, so it needs no
    // fz_var like the three pointers below.
    bool read = true;
    fz_stream* stm = nullptr;
    fz_document* doc = nullptr;
    fz_stext_page* text = nullptr;
    fz_var(stm);
    fz_var(doc);
    fz_var(text);
    fz_try(ctx)
    {
        stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
        // The document takes its own reference to the stream, so both are dropped separately at
        // the end. The type is given outright because a bare memory stream has no file name to
        // tell it by.
        doc = fz_open_document_with_stream(ctx, "application/pdf", stm);
        fz_stext_options opts{};
        opts.flags = flags;
        for (int i = 0; i < fz_count_pages(ctx, doc); i++) {
            text = fz_new_stext_page_from_page_number(ctx, doc, i, &opts);
            // An engine error inside visit jumps straight to fz_always below, past C++
            // destructors. What visit has already stored in its caller's variables stays as it
            // was, which is how pdfText keeps the pages read before a failure.
            visit(text);
            fz_drop_stext_page(ctx, text);
            // Cleared after the drop, so that an error while the next page loads does not make
            // fz_always drop this one a second time.
            text = nullptr;
        }
    }
    fz_always(ctx)
    {
        fz_drop_stext_page(ctx, text);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) read = false;
    return read;
}

// The text of a PDF, all pages; what was read before a failure.
std::string pdfText(fz_context* ctx, const QByteArray& pdf)
{
    // Lives in this frame, outside the engine's try block, so an error on a later page leaves the
    // earlier pages' text whole. The lambda itself holds only plain pointers and a length.
    std::string text;
    walkTextPages(ctx, pdf, [&](fz_stext_page* page) {
        fz_buffer* t = fz_new_buffer_from_stext_page(ctx, page);
        unsigned char* data = nullptr;
        const size_t len = fz_buffer_storage(ctx, t, &data);
        text.append(reinterpret_cast<const char*>(data), len);
        fz_drop_buffer(ctx, t);
    });
    return text;
}

// Opens a PDF as a pdf_document the caller must drop, or returns null when it cannot be opened.
// With a null password no password is tried, so an encrypted document stays locked; a password's
// result is not reported to the caller.
pdf_document* openPdf(fz_context* ctx, const QByteArray& pdf, const char* password)
{
    pdf_document* doc = nullptr;
    fz_stream* stm = nullptr;
    fz_buffer* copy = nullptr;
    fz_var(doc);
    fz_var(stm);
    fz_var(copy);
    fz_try(ctx)
    {
        // The document reads lazily; it gets bytes of its own.
        copy = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()),
            static_cast<size_t>(pdf.size()));
        // The stream keeps its own reference to the buffer and the document its own to the stream,
        // so dropping both in fz_always only gives up this function's share; the document can go
        // on reading.
        stm = fz_open_buffer(ctx, copy);
        doc = pdf_open_document_with_stream(ctx, stm);
        if (password)
            pdf_authenticate_password(ctx, doc, password);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, copy);
    }
    fz_catch(ctx) doc = nullptr;
    return doc;
}

// Writes doc to bytes, encrypted by one of the PDF_ENCRYPT constants. doc stays the caller's. An
// engine error is not passed on: the result is then whatever was written, possibly nothing, and
// the test notices when it reads the bytes.
QByteArray save(fz_context* ctx, pdf_document* doc, int encrypt, const char* password)
{
    QByteArray bytes;
    fz_buffer* out = nullptr;
    fz_output* o = nullptr;
    fz_var(out);
    fz_var(o);
    fz_try(ctx)
    {
        out = fz_new_buffer(ctx, 1 << 16);
        o = fz_new_output_with_buffer(ctx, out);
        pdf_write_options opts = pdf_default_write_options;
        opts.do_compress = 1;
        // Level 3 drops objects nothing refers to, renumbers the rest and merges duplicates, so
        // the written file holds only what the document uses.
        opts.do_garbage = 3;
        opts.do_encrypt = encrypt;
        if (password) {
            // The password becomes the user password and the same text with "-owner" the owner
            // password: "pw" gives "pw" and "pw-owner". Opening the result with "pw" is therefore
            // opening it as a user.
            std::snprintf(opts.upwd_utf8, sizeof opts.upwd_utf8, "%s", password);
            std::snprintf(opts.opwd_utf8, sizeof opts.opwd_utf8, "%s-owner", password);
            // As a 32-bit pattern -4 has all bits set but the lowest two, so no permission is
            // withheld from someone who opens the file with the user password.
            opts.permissions = -4;
        }
        pdf_write_document(ctx, doc, o, &opts);
        fz_close_output(ctx, o);
    }
    fz_always(ctx) fz_drop_output(ctx, o);
    fz_catch(ctx) {}
    // Like convert(), copies the bytes out before the buffer goes, also when writing failed part
    // way.
    if (out) {
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, out, &data);
        bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
        fz_drop_buffer(ctx, out);
    }
    return bytes;
}

// A PDF/A conversion's result: on success error is empty and bytes hold the saved document, on
// failure bytes stay empty.
struct PdfA {
    QByteArray bytes;
    std::string error;
};

// Asks the engine for PDF/A level 1, with no cancel flag, and saves the result unencrypted. The
// conversion returns a document of its own, which is dropped here; doc is untouched by that and
// remains the caller's to drop.
PdfA convertToPdfA(fz_context* ctx, pdf_document* doc)
{
    PdfA r;
    char error[1024] = "";
    pdf_document* result = nullptr;
    fz_var(result);
    fz_try(ctx) result = orvel_convert_to_pdfa(ctx, doc, 1, nullptr);
    fz_catch(ctx) std::snprintf(error, sizeof error, "%s", fz_caught_message(ctx));
    r.error = error;
    if (result) {
        // Saved without encryption on this side as well, so an encrypted result could only come
        // from the converter's output, not from the test's own saving.
        r.bytes = save(ctx, result, PDF_ENCRYPT_NONE, nullptr);
        pdf_drop_document(ctx, result);
    }
    return r;
}

// What a PDF says of itself. The defaults are the failing answers (encrypted, -1 pages, no
// identification), so a file that cannot be opened fails the tests' expectations instead of
// passing them by accident.
struct PdfAFacts {
    bool part1 = false, conformanceB = false, outputIntent = false, encrypted = true;
    int pages = -1;
};

// Reads the facts from the document's own structures: encryption, page count, the catalog's output
// intents and its XMP metadata. An error part way leaves the facts not yet read at their failing
// defaults.
PdfAFacts pdfaFacts(fz_context* ctx, const QByteArray& pdf)
{
    PdfAFacts f;
    pdf_document* doc = openPdf(ctx, pdf, nullptr);
    if (!doc)
        return f;
    fz_buffer* xmp = nullptr;
    fz_var(xmp);
    fz_try(ctx)
    {
        // Both checks are needed: a file encrypted with an empty user password opens without
        // asking, yet still has a crypt method. The method comes back as a C string, so one side
        // is made a std::string to compare the text and not the pointers.
        f.encrypted = pdf_needs_password(ctx, doc) || pdf_crypt_method(ctx, doc->crypt) != std::string("None");
        f.pages = pdf_count_pages(ctx, doc);
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* intents = pdf_dict_get(ctx, root, PDF_NAME(OutputIntents));
        // A missing OutputIntents key gives a null array of length 0, so the loop simply does not
        // run and outputIntent stays false. One intent of the PDF/A kind among several is enough.
        for (int i = 0; i < pdf_array_len(ctx, intents); i++)
            if (std::string(pdf_to_name(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, intents, i), PDF_NAME(S))))
                == "GTS_PDFA1")
                f.outputIntent = true;
        // Loaded into a buffer of its own, which may be read after the document is dropped below.
        // Without a metadata stream xmp stays null and both identification flags stay false.
        xmp = pdf_load_stream(ctx, pdf_dict_get(ctx, root, PDF_NAME(Metadata)));
    }
    fz_always(ctx) pdf_drop_document(ctx, doc);
    fz_catch(ctx) {}
    if (xmp) {
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, xmp, &data);
        std::string s(reinterpret_cast<const char*>(data), len);
        // XMP may write a property as an attribute or as an element, and the group takes either:
        // pdfaid:part="1" matches through =" and <pdfaid:part>1 through the closing bracket.
        f.part1 = std::regex_search(s, std::regex("pdfaid:part(=['\"]|>)1"));
        f.conformanceB = std::regex_search(s, std::regex("pdfaid:conformance(=['\"]|>)B"));
        fz_drop_buffer(ctx, xmp);
    }
    return f;
}

// Where a character of a page's text starts: its origin in points from the
// page's top left.
struct Glyph {
    // The Unicode code point as the engine extracted it, not a glyph number of the font.
    int c = 0;
    float x = 0;
    float baseline = 0;
};

// The non-space characters of each page; none when the PDF cannot be read.
std::vector<std::vector<Glyph>> pageGlyphs(fz_context* ctx, const QByteArray& pdf)
{
    // Glyphs are kept in the order the text extraction yields them, which findRun needs because it
    // matches consecutive characters. Each page adds an entry even when it has no text, so the
    // index is the page number from 0.
    std::vector<std::vector<Glyph>> pages;
    const bool read = walkTextPages(ctx, pdf, [&](fz_stext_page* text) {
        pages.emplace_back();
        for (fz_stext_block* b = text->first_block; b; b = b->next)
            if (b->type == FZ_STEXT_BLOCK_TEXT)
                for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
                    for (fz_stext_char* c = l->first_char; c; c = c->next)
                        if (c->c != ' ')
                            pages.back().push_back(Glyph{c->c, c->origin.x, c->origin.y});
    });
    // A partly read PDF gives no pages at all, so a comparison of page counts fails rather than
    // the test judging half a document.
    if (!read)
        pages.clear();
    return pages;
}

// Where a run of text starts on a page (spaces ignored): of its
// occurrences, the one nearest to where the run was drawn.
std::optional<Glyph> findRun(const std::vector<Glyph>& glyphs, const PlacedText& run)
{
    // Spaces are taken out because pageGlyphs drops them as well: "Green apples" is looked for as
    // the 11 characters "Greenapples", however wide the gap was set.
    std::string wanted;
    for (char c : run.text)
        if (c != ' ')
            wanted += c;
    std::optional<Glyph> best;
    // The distance is from the candidate's first glyph to the point the test drew the run at. The
    // lone "4" at (264, 160) also matches the 4 inside "Invoice 2041" at baseline 72, but that one
    // is at least 88 points away, so the right one wins.
    auto distance = [&](const Glyph& g) { return std::hypot(g.x - run.x, g.baseline - run.baseline); };
    // Adding on the left instead of subtracting on the right keeps the unsigned sizes from
    // wrapping round when the run is longer than the page's text; the loop then never starts and
    // the result is empty.
    for (size_t i = 0; i + wanted.size() <= glyphs.size(); i++) {
        size_t n = 0;
        // Compared byte by byte with code points, so runs have to be plain ASCII; a multi-byte
        // UTF-8 character would not match its single code point.
        while (n < wanted.size() && glyphs[i + n].c == static_cast<unsigned char>(wanted[n]))
            n++;
        // Only a full match counts, and a later one replaces best only when it is strictly nearer.
        if (n == wanted.size() && (!best || distance(glyphs[i]) < distance(*best)))
            best = glyphs[i];
    }
    return best;
}

// The first sheet of a workbook as the office suite writes it to CSV.
QStringList csvLines(const QByteArray& xlsx)
{
    // The workbook, the suite's profile and the CSV all live in this folder, so nothing of the run
    // is left behind.
    QTemporaryDir dir;
    QFile f(dir.filePath("book.xlsx"));
    f.open(QIODevice::WriteOnly);
    f.write(xlsx);
    f.close();
    QProcess soffice;
    // The profile of its own keeps this run apart from any LibreOffice already open for the user:
    // with a shared profile the command would be handed to that instance or meet its lock.
    soffice.start(QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
            QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv"),
            QStringLiteral("--outdir"), dir.path(), f.fileName()});
    // Waits three minutes at most. A timeout is not checked here; it shows below as a missing CSV.
    soffice.waitForFinished(180000);
    // The suite names its output after the input, so book.xlsx becomes book.csv in the output
    // folder.
    QFile csv(dir.filePath(QStringLiteral("book.csv")));
    // A failure comes back as a single line holding the suite's own error text, so the caller's
    // check on the number of rows fails and prints the reason.
    if (!csv.open(QIODevice::ReadOnly))
        return {QStringLiteral("no CSV: ") + QString::fromLocal8Bit(soffice.readAllStandardError())};
    // Empty lines are dropped, so an entirely blank line at the end does not count as a row.
    return QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Every cell of a sheet part, "B3" -> its text.
std::map<std::string, std::string> sheetCells(const std::string& sheet)
{
    std::map<std::string, std::string> cells;
    // Takes the two kinds of cell the tests expect: a number in <v> (group 2) or an inline string
    // in <is><t> (group 3). A cell with neither, or with a formula before its value, is not
    // matched. XML entities in the text stay encoded.
    const std::regex cell("<c r=\"([A-Z]+[0-9]+)\"[^>]*>(?:<v>([^<]*)</v>|<is><t[^>]*>([^<]*)</t></is>)</c>");
    // Which group took part decides the value: <c r="B1"><v>1200</v></c> gives "B1" -> "1200",
    // while an inline string leaves group 2 unmatched and falls to group 3. An address that came
    // twice would keep its last text.
    for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), cell); it != std::sregex_iterator(); ++it)
        cells[(*it)[1]] = (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
    return cells;
}

// A PNG of one colour, made with the engine's own encoder.
QByteArray pngOf(fz_context* ctx, int width, int height, unsigned char grey)
{
    // Empty if the engine fails. Callers tell their pictures apart in a PDF by width and height,
    // so each picture that must be recognised needs a size no other one in the document has.
    QByteArray bytes;
    fz_pixmap* pixmap = nullptr;
    fz_buffer* png = nullptr;
    fz_var(pixmap);
    fz_var(png);
    fz_try(ctx)
    {
        // The last argument 0 leaves out the alpha channel, so the picture is opaque; clearing
        // then sets red, green and blue all to grey.
        pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), width, height, nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pixmap, grey);
        png = fz_new_buffer_from_pixmap_as_png(ctx, pixmap, fz_default_color_params);
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, png, &data);
        bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, png);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) {}
    return bytes;
}

// The pixel size of every image the PDF's pages show.
std::vector<std::pair<int, int>> shownImageSizes(fz_context* ctx, const QByteArray& pdf)
{
    // Sizes are the embedded image's own pixels, not the space it takes on the page, so a 20 by 20
    // picture stretched over 75 points is still reported as 20 by 20. That is what lets a test
    // recognise a picture after a conversion.
    std::vector<std::pair<int, int>> sizes;
    fz_stream* stm = nullptr;
    fz_document* doc = nullptr;
    fz_stext_page* text = nullptr;
    fz_var(stm);
    fz_var(doc);
    fz_var(text);
    fz_try(ctx)
    {
        fz_stext_options opts{};
        // Without this flag the text extraction leaves image blocks out and the list would always
        // be empty.
        opts.flags = FZ_STEXT_PRESERVE_IMAGES;
        stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
        doc = fz_open_document_with_stream(ctx, "application/pdf", stm);
        for (int i = 0; i < fz_count_pages(ctx, doc); i++) {
            text = fz_new_stext_page_from_page_number(ctx, doc, i, &opts);
            for (fz_stext_block* b = text->first_block; b; b = b->next)
                if (b->type == FZ_STEXT_BLOCK_IMAGE)
                    sizes.emplace_back(b->u.i.image->w, b->u.i.image->h);
            fz_drop_stext_page(ctx, text);
            text = nullptr;
        }
    }
    fz_always(ctx)
    {
        fz_drop_stext_page(ctx, text);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, stm);
    }
    // An unreadable PDF reports no images, not those of the pages before the failure.
    fz_catch(ctx) sizes.clear();
    return sizes;
}

// A DOCX showing the picture it holds and, linked beside it, the picture at
// linkedUrl.
std::map<std::string, std::string> docxWithLinkedPicture(const std::string& linkedUrl, const QByteArray& ownPng)
{
    // One inline picture as WordprocessingML. blip carries either r:link, naming a relationship to
    // something outside the package, or r:embed, naming a part inside it. Extents are in EMU,
    // 12,700 to the point, so 952500 by 714375 is 75 by 56.25 points.
    auto picture = [](int id, const char* blip) {
        const std::string n = std::to_string(id);
        return "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"952500\" cy=\"714375\"/><wp:docPr id=\"" + n
            + "\" name=\"Picture " + n
            + "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
              "<pic:pic><pic:nvPicPr><pic:cNvPr id=\""
            + n + "\" name=\"p" + n + ".png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip " + blip
            + "/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
              "<a:ext cx=\"952500\" cy=\"714375\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
              "</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
    };
    std::map<std::string, std::string> parts = docxParts("Pictures below", "DejaVu Sans");
    // A length of 0 makes replace an insertion. The part must declare a content type for the png
    // extension, and placing it before the first Override keeps it inside the Types element.
    parts["[Content_Types].xml"].replace(parts["[Content_Types].xml"].find("<Override"), 0,
        "<Default Extension=\"png\" ContentType=\"image/png\"/>");
    std::string& document = parts["word/document.xml"];
    // 8 is the length of "<w:body>", which the new text starts with again. The linked picture
    // comes first and the embedded one second, both before the document's own paragraph.
    document.replace(document.find("<w:body>"), 8,
        "<w:body>" + picture(1, "r:link=\"rIdOutside\"") + picture(2, "r:embed=\"rIdOwn\""));
    // 12 is the length of "<w:document " with its space. The picture markup uses the prefixes r,
    // wp, a and pic, and without their declarations on the root the part would not be well-formed.
    document.replace(document.find("<w:document "), 12,
        "<w:document xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" ");
    const std::string image = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
    // TargetMode External makes the first target a URL to fetch from outside; the second is
    // resolved against the word folder, so media/image1.png is the part word/media/image1.png set
    // below.
    parts["word/_rels/document.xml.rels"]
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rIdOutside\" "
          "Type=\""
        + image + "\" Target=\"" + linkedUrl + "\" TargetMode=\"External\"/><Relationship Id=\"rIdOwn\" Type=\""
        + image + "\" Target=\"media/image1.png\"/></Relationships>";
    parts["word/media/image1.png"] = ownPng.toStdString();
    return parts;
}

// A server on the loopback that answers every request with 404 and counts
// the connections it had.
class CountingServer {
public:
    // The address leaves the port 0, so the system picks a free one and getsockname tells which.
    // If any of the three calls fails _port stays 0, which the test checks before it builds a URL.
    CountingServer()
    {
        _socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(_socket, 8) == 0
            && ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            _port = ntohs(address.sin_port);
        // Started last, once the socket listens and _port is set. The flags the thread reads are
        // member initialisers, so they are ready before the constructor's body runs.
        _thread = std::thread([this] { serve(); });
    }
    ~CountingServer()
    {
        // The order matters: the flag ends the loop, join waits for the thread, and only then is
        // the socket closed, so serve() never polls a descriptor that is gone or reused.
        _stop = true;
        _thread.join();
        ::close(_socket);
    }
    int port() const { return _port; }
    // Read from the test's thread while serve() may be counting, hence the atomic.
    int connections() const { return _connections; }

private:
    void serve()
    {
        while (!_stop) {
            pollfd waiting{_socket, POLLIN, 0};
            // A wait of 50 ms at a time instead of a blocking accept, so that the loop looks at
            // _stop again and the destructor's join returns soon even when no one ever connects.
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept(_socket, nullptr, nullptr);
            if (client < 0)
                continue;
            // Counted on accept, before anything is read, so a client that connects and sends
            // nothing is counted too.
            _connections++;
            char request[4096];
            pollfd readable{client, POLLIN, 0};
            // The two-second limit keeps a client that never sends its request from holding the
            // thread, and with it the destructor, for good.
            if (::poll(&readable, 1, 2000) > 0 && ::read(client, request, sizeof request) > 0) {
                const char reply[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                // One byte less than the array, to leave out the string's terminating zero.
                ssize_t ignored = ::write(client, reply, sizeof reply - 1);
                (void)ignored;
            }
            ::close(client);
        }
    }

    int _socket = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<int> _connections{0};
    std::thread _thread;
};

// A report of five white A4 pages as a word processor lays it out, set in
// font: a heading, justified paragraphs, a figure with its caption and, on
// every other page, a table; as a flat OpenDocument text.
std::string reportOdt(fz_context* ctx, const std::string& font)
{
    static const char* words[] = {"the",      "quarterly", "review",  "shows",   "steady",  "growth",
                                  "across",   "regional",  "offices", "while",   "costs",   "remained",
                                  "within",   "planned",   "budget",  "and",     "several", "projects",
                                  "finished", "ahead",     "of",      "schedule"};
    // 22 words. paragraph() walks them in steps of 3 from seed * 7, and since 3 and 22 share no
    // factor it uses all of them before it repeats; seed 0 starts "the shows across". The text is
    // the same on each run.
    const int count = sizeof words / sizeof *words;
    auto paragraph = [&](int length, int seed) {
        std::string p;
        for (int i = 0; i < length; i++)
            p += std::string(i ? " " : "") + words[(seed * 7 + i * 3) % count];
        return "<text:p text:style-name=\"Body\">" + p + ".</text:p>";
    };
    std::string body;
    for (int page = 0; page < 5; page++) {
        const std::string n = std::to_string(page + 1);
        // Only the pages after the first get the Break style, which starts a new page; on the
        // first heading it could put an empty page in front. This is what makes the report one
        // page per section.
        body += std::string("<text:h text:outline-level=\"1\"") + (page ? " text:style-name=\"Break\"" : "")
            + ">Section " + n + ": findings of part " + n + "</text:h>";
        for (int k = 0; k < 3; k++)
            body += paragraph(70, page * 5 + k);
        // The grey runs from 40 on the first page to 200 on the fifth. All are below the limit of
        // 245 the figure is later tested with, so the figure counts as dark and white paper does
        // not.
        const QByteArray figure = pngOf(ctx, 120, 80, static_cast<unsigned char>(40 + page * 40)).toBase64();
        // A flat OpenDocument file has no package to put pictures in, so the PNG goes in as
        // base64. Anchored as a character it moves with its paragraph.
        body += "<text:p text:style-name=\"Body\"><draw:frame draw:name=\"Figure " + n
            + "\" text:anchor-type=\"as-char\" svg:width=\"8cm\" svg:height=\"5.3cm\"><draw:image><office:binary-data>"
            + figure.toStdString() + "</office:binary-data></draw:image></draw:frame></text:p>";
        body += "<text:p text:style-name=\"Caption\">Figure " + n + ": results of part " + n + "</text:p>";
        // The first, third and fifth pages get a table, of four rows and three columns with texts
        // from "Region 00" to "Region 32".
        if (page % 2 == 0) {
            body +=
                "<table:table table:name=\"Table" + n + "\"><table:table-column table:number-columns-repeated=\"3\"/>";
            for (int row = 0; row < 4; row++) {
                body += "<table:table-row>";
                for (int column = 0; column < 3; column++)
                    body += "<table:table-cell table:style-name=\"Cell\" office:value-type=\"string\"><text:p>Region "
                        + std::to_string(row) + std::to_string(column) + "</text:p></table:table-cell>";
                body += "</table:table-row>";
            }
            body += "</table:table>";
        }
        for (int k = 0; k < 3; k++)
            body += paragraph(50, page * 9 + 4 + k);
    }
    // Used in the default paragraph style as well as in Body and Caption, so headings and table
    // cells are set in the font under test too.
    const std::string face = "style:font-name=\"" + font + "\"";
    // The font's name is put in quotes inside svg:font-family because it may contain spaces. The
    // page layout gives the paper an explicit white background, so a converted page may have a
    // white area to draw behind its text.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
           " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
           " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
           " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
           " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
           " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
           " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
           "<office:font-face-decls><style:font-face style:name=\""
        + font + "\" svg:font-family=\"&apos;" + font
        + "&apos;\"/></office:font-face-decls>"
          "<office:styles><style:default-style style:family=\"paragraph\"><style:text-properties "
        + face
        + "/></style:default-style>"
          "<style:style style:name=\"Body\" style:family=\"paragraph\"><style:paragraph-properties"
          " fo:margin-bottom=\"0.2cm\" fo:text-align=\"justify\"/><style:text-properties "
        + face
        + " fo:font-size=\"11pt\"/></style:style>"
          "<style:style style:name=\"Caption\" style:family=\"paragraph\"><style:text-properties "
        + face
        + " fo:font-size=\"9pt\" fo:font-style=\"italic\"/></style:style></office:styles>"
          "<office:automatic-styles><style:style style:name=\"Break\" style:family=\"paragraph\">"
          "<style:paragraph-properties fo:break-before=\"page\"/></style:style>"
          "<style:style style:name=\"Cell\" style:family=\"table-cell\"><style:table-cell-properties"
          " fo:border=\"0.5pt solid #000000\" fo:padding=\"0.1cm\"/></style:style>"
          "<style:page-layout style:name=\"A4\"><style:page-layout-properties fo:page-width=\"21cm\""
          " fo:page-height=\"29.7cm\" fo:margin-top=\"1.5cm\" fo:margin-bottom=\"1.5cm\" fo:margin-left=\"2cm\""
          " fo:margin-right=\"2cm\" fo:background-color=\"#ffffff\"/></style:page-layout></office:automatic-styles>"
          "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"A4\">"
          "<style:footer><text:p text:style-name=\"Caption\">Annual report, page <text:page-number"
          " text:select-page=\"current\"/></text:p></style:footer></style:master-page></office:master-styles>"
          "<office:body><office:text>"
        + body + "</office:text></office:body></office:document>";
}

// A paper of a dozen A4 pages in two columns: numbered sections of
// justified paragraphs, a figure with its caption in every other section,
// a ruled table in every third and a ruled line closing each; as a flat
// OpenDocument text.
std::string paperOdt(fz_context* ctx)
{
    // 27 words, walked in steps of 5; the extra i / 7 shifts the walk by one after every seventh
    // word, so a long paragraph does not repeat itself every 27 words. With seed 0, word 7 is at
    // (35 + 1) % 27 = 9.
    static const char* words[] = {"the",      "results", "of",        "our",      "method",   "show",      "that",
                                  "learning", "over",    "sparse",    "graphs",   "improves", "accuracy",  "while",
                                  "cost",     "remains", "within",    "bounds",   "several",  "baselines", "fall",
                                  "behind",   "every",   "benchmark", "measured", "across",   "tasks"};
    const int count = sizeof words / sizeof *words;
    auto paragraph = [&](int length, int seed) {
        std::string p;
        for (int i = 0; i < length; i++)
            p += std::string(i ? " " : "") + words[(seed * 11 + i * 5 + i / 7) % count];
        return "<text:p text:style-name=\"Body\">" + p + ".</text:p>";
    };
    std::string body;
    for (int section = 1; section <= 12; section++) {
        const std::string n = std::to_string(section);
        body += "<text:h text:outline-level=\"1\">" + n + ". Section on topic " + n + "</text:h>";
        for (int k = 0; k < 5; k++)
            body += paragraph(90, section * 9 + k);
        if (section % 2 == 0) {
            // Even sections only, so the grey goes from 40 to 240 and still fits an unsigned char.
            const QByteArray figure = pngOf(ctx, 60, 40, static_cast<unsigned char>(section * 20)).toBase64();
            body += "<text:p text:style-name=\"Body\"><draw:frame draw:name=\"Figure " + n
                + "\" text:anchor-type=\"as-char\" svg:width=\"6cm\" svg:height=\"4cm\"><draw:image>"
                  "<office:binary-data>"
                + figure.toStdString() + "</office:binary-data></draw:image></draw:frame></text:p>"
                + "<text:p text:style-name=\"Caption\">Figure " + n + ": measured accuracy of run " + n + "</text:p>";
        }
        // Sections 3, 6, 9 and 12 have a table; 6 and 12 have both a figure and a table.
        if (section % 3 == 0) {
            body +=
                "<table:table table:name=\"Table" + n + "\"><table:table-column table:number-columns-repeated=\"3\"/>";
            for (int row = 0; row < 4; row++) {
                body += "<table:table-row>";
                for (int column = 0; column < 3; column++)
                    body += "<table:table-cell table:style-name=\"Cell\" office:value-type=\"string\"><text:p>Run "
                        + std::to_string(row) + std::to_string(column) + "</text:p></table:table-cell>";
                body += "</table:table-row>";
            }
            body += "</table:table>";
        }
        // An empty paragraph whose style has only a bottom border, so it comes out as a line
        // across the column.
        body += "<text:p text:style-name=\"Rule\"/>";
        for (int k = 0; k < 4; k++)
            body += paragraph(80, section * 13 + k);
    }
    // Two columns on A4: 21 cm less two margins of 1.8 cm leaves 17.4 cm, and less the 0.8 cm gap
    // 8.3 cm per column, so the 6 cm figures fit in one.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
           " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
           " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
           " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
           " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
           " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
           " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
           "<office:styles><style:style style:name=\"Body\" style:family=\"paragraph\"><style:paragraph-properties"
           " fo:margin-bottom=\"0.15cm\" fo:text-align=\"justify\"/><style:text-properties"
           " style:font-name=\"DejaVu Serif\" fo:font-size=\"9pt\"/></style:style>"
           "<style:style style:name=\"Caption\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"8pt\""
           " fo:font-style=\"italic\"/></style:style>"
           "<style:style style:name=\"Rule\" style:family=\"paragraph\"><style:paragraph-properties"
           " fo:border-bottom=\"0.5pt solid #000000\"/></style:style></office:styles>"
           "<office:automatic-styles><style:style style:name=\"Cell\" style:family=\"table-cell\">"
           "<style:table-cell-properties fo:border=\"0.5pt solid #000000\" fo:padding=\"0.1cm\"/></style:style>"
           "<style:page-layout style:name=\"A4\"><style:page-layout-properties"
           " fo:page-width=\"21cm\" fo:page-height=\"29.7cm\" fo:margin-top=\"2cm\" fo:margin-bottom=\"2cm\""
           " fo:margin-left=\"1.8cm\" fo:margin-right=\"1.8cm\"><style:columns fo:column-count=\"2\""
           " fo:column-gap=\"0.8cm\"/></style:page-layout-properties></style:page-layout></office:automatic-styles>"
           "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"A4\"/>"
           "</office:master-styles><office:body><office:text>"
        + body + "</office:text></office:body></office:document>";
}

// pdf with from, in the names of its fonts and in the font programs it
// embeds, replaced by to of the same length, the glyphs kept: a document
// set in a font this machine lacks. How many fonts were renamed is in
// renamed.
QByteArray withFontsRenamed(fz_context* ctx, const QByteArray& pdf, const char* from, const char* to, int* renamed)
{
    *renamed = 0;
    // The names inside a font program are overwritten in place, where a change of length would
    // shift the data after them. That is why a to of another length is refused with an empty
    // result.
    const size_t length = std::strlen(from);
    pdf_document* doc = openPdf(ctx, pdf, nullptr);
    if (!doc || std::strlen(to) != length)
        return {};
    pdf_obj* obj = nullptr;
    fz_buffer* program = nullptr;
    fz_var(obj);
    fz_var(program);
    // Walks all objects by number; 0 is the head of the free list and never holds an object. The
    // try block is inside the loop, so an object that cannot be loaded is passed over and the rest
    // are still renamed.
    for (int i = 1; i < pdf_xref_len(ctx, doc); i++) {
        fz_try(ctx)
        {
            obj = pdf_load_object(ctx, doc, i);
            // BaseFont stands in the font's dictionary and FontName in its descriptor, and both
            // have to change for the name to agree. An object without the key yields an empty
            // name, in which from is not found.
            for (pdf_obj* key : {PDF_NAME(BaseFont), PDF_NAME(FontName)}) {
                const char* name = pdf_to_name(ctx, pdf_dict_get(ctx, obj, key));
                const char* at = std::strstr(name, from);
                if (!at)
                    continue;
                char changed[256];
                // Keeps what surrounds the match, so a subset tag in front and a style behind
                // survive: ABCDEF+NimbusSansNarrow-Bold becomes ABCDEF+ReportSansNarrow-Bold. The
                // name is copied before the dictionary entry it points into is replaced.
                std::snprintf(changed, sizeof changed, "%.*s%s%s", static_cast<int>(at - name), name, to, at + length);
                pdf_dict_put_name(ctx, obj, key, changed);
                // Counted for BaseFont alone, so a font and its descriptor do not count twice.
                if (key == PDF_NAME(BaseFont))
                    ++*renamed;
            }
            for (pdf_obj* key : {PDF_NAME(FontFile), PDF_NAME(FontFile2), PDF_NAME(FontFile3)}) {
                pdf_obj* file = pdf_dict_get(ctx, obj, key);
                if (!pdf_is_stream(ctx, file))
                    continue;
                // The stream comes decoded, so names stored as plain bytes can be found even when
                // the file holds the program compressed.
                program = pdf_load_stream(ctx, file);
                unsigned char* data = nullptr;
                const size_t size = fz_buffer_storage(ctx, program, &data);
                // The bound at + length <= size keeps both memcmp and memcpy within the program,
                // also when it is shorter than the name.
                for (size_t at = 0; at + length <= size; at++)
                    if (std::memcmp(data + at, from, length) == 0)
                        std::memcpy(data + at, to, length);
                // The last argument 0 says the new data is not compressed, matching the decoded
                // bytes loaded above; save() compresses it again.
                pdf_update_stream(ctx, doc, file, program, 0);
                fz_drop_buffer(ctx, program);
                program = nullptr;
            }
        }
        fz_always(ctx)
        {
            // Does the work only when an error struck between loading the program and its drop
            // above; normally program is already null. obj is released here on each pass, whether
            // the object was changed or not.
            fz_drop_buffer(ctx, program);
            program = nullptr;
            pdf_drop_obj(ctx, obj);
            obj = nullptr;
        }
        fz_catch(ctx) {}
    }
    const QByteArray saved = save(ctx, doc, PDF_ENCRYPT_NONE, nullptr);
    pdf_drop_document(ctx, doc);
    return saved;
}

// The words each page of a PDF shows on the page, each with how often.
std::vector<std::map<std::string, int>> pageWords(fz_context* ctx, const QByteArray& pdf)
{
    // The walk only collects plain text; the splitting with Qt strings waits until it is over,
    // because an engine error jumps out of the visitor without running destructors.
    std::vector<std::string> texts;
    walkTextPages(
        ctx, pdf,
        [&](fz_stext_page* page) {
            // Clipping to the media box leaves out characters that lie off the page, so a word
            // pushed over the edge is missing here although the PDF still contains it.
            fz_buffer* t = fz_new_buffer_from_stext_page(ctx, page);
            unsigned char* data = nullptr;
            const size_t len = fz_buffer_storage(ctx, t, &data);
            texts.emplace_back(reinterpret_cast<const char*>(data), len);
            fz_drop_buffer(ctx, t);
        },
        FZ_STEXT_MEDIABOX_CLIP);
    std::vector<std::map<std::string, int>> pages;
    for (const std::string& text : texts) {
        pages.emplace_back();
        // Split at whitespace with punctuation kept, so "offices" and "offices." are different
        // words. "a b a" gives a 2 and b 1.
        for (const QString& word :
             QString::fromStdString(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            pages.back()[word.toStdString()]++;
    }
    return pages;
}

// Each page of shown, as a suite laid the converted document out, shows at
// least 98 in 100 of the words the same page of the PDF wrote.
void expectEveryWordShown(const std::vector<std::map<std::string, int>>& written,
                          const std::vector<std::map<std::string, int>>& shown, const char* name)
{
    // ASSERT leaves only this helper, not the test that called it. It has to come first, since the
    // loop below indexes shown by written's pages.
    ASSERT_EQ(shown.size(), written.size()) << name;
    for (size_t p = 0; p < written.size(); p++) {
        int total = 0, found = 0;
        std::string missing;
        for (const auto& [word, times] : written[p]) {
            total += times;
            const auto at = shown[p].find(word);
            // A word counts at most as often as it was written, so extra copies of one word cannot
            // make up for another: written three times and shown twice counts 2, written twice and
            // shown five times counts 2.
            const int there = at == shown[p].end() ? 0 : std::min(times, at->second);
            found += there;
            if (there < times)
                missing += " " + word;
        }
        // Integer division rounds the threshold down: of 120 words, 120 * 98 / 100 is 117, so
        // three may be missing. A page without words passes with 0 of 0.
        EXPECT_GE(found, total * 98 / 100)
            << name << ": page " << p + 1 << " shows " << found << " of " << total << " words; missing:" << missing;
    }
}

// How many pictures each page of a PDF draws on the page.
std::vector<int> picturesPerPage(fz_context* ctx, const QByteArray& pdf)
{
    std::vector<int> counts;
    walkTextPages(
        ctx, pdf,
        [&](fz_stext_page* page) {
            counts.push_back(0);
            // A picture counts only if its box overlaps the page; one placed wholly outside the
            // media box is in the file but not seen.
            for (fz_stext_block* b = page->first_block; b; b = b->next)
                if (b->type == FZ_STEXT_BLOCK_IMAGE && !fz_is_empty_rect(fz_intersect_rect(b->bbox, page->mediabox)))
                    counts.back()++;
        },
        FZ_STEXT_PRESERVE_IMAGES);
    return counts;
}

// Where each page of a PDF shows its heading (the first line starting with
// "Section") and its first picture, in points from the top left.
struct PageMarks {
    fz_rect heading = fz_empty_rect;
    fz_rect picture = fz_empty_rect;
};

std::vector<PageMarks> pageMarks(fz_context* ctx, const QByteArray& pdf)
{
    std::vector<PageMarks> marks;
    walkTextPages(
        ctx, pdf,
        [&](fz_stext_page* page) {
            marks.emplace_back();
            for (fz_stext_block* b = page->first_block; b; b = b->next) {
                // Only the first picture is taken: once the box is no longer empty, later ones are
                // ignored.
                if (b->type == FZ_STEXT_BLOCK_IMAGE && fz_is_empty_rect(marks.back().picture))
                    marks.back().picture = b->bbox;
                if (b->type != FZ_STEXT_BLOCK_TEXT)
                    continue;
                for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
                    const char* word = "Section";
                    fz_stext_char* c = l->first_char;
                    // Compares the line's first characters one at a time. word ends on its
                    // terminating zero only when all seven letters matched; a line that is shorter
                    // stops at a null c with letters left over.
                    while (*word && c && c->c == *word) {
                        c = c->next;
                        word++;
                    }
                    if (!*word && fz_is_empty_rect(marks.back().heading))
                        marks.back().heading = l->bbox;
                }
            }
        },
        FZ_STEXT_PRESERVE_IMAGES);
    return marks;
}

// The share of a page's pixels in area (points) darker than limit.
double shareDarker(const Raster& page, fz_rect area, double dpi, int limit)
{
    // Points to pixels: at 72 dpi a point is one pixel, at 144 it is two. The loops cut the area
    // to the raster, so a box reaching over the page's edge is measured only where there are
    // pixels.
    const double scale = dpi / 72;
    int all = 0, dark = 0;
    for (int y = std::max(0, int(area.y0 * scale)); y < std::min(page.height, int(area.y1 * scale)); y++)
        for (int x = std::max(0, int(area.x0 * scale)); x < std::min(page.width, int(area.x1 * scale)); x++) {
            // Three bytes a pixel, rows one after another without padding. The cast makes the
            // multiplication run in size_t.
            const unsigned char* p = &page.rgb[(size_t(y) * page.width + x) * 3];
            all++;
            // The mean of red, green and blue is compared, so a limit of 128 takes in text and 245
            // everything but near-white.
            dark += (p[0] + p[1] + p[2]) / 3 < limit;
        }
    // An area with no pixels gives 0 and avoids dividing by zero.
    return all ? double(dark) / all : 0;
}

// A file that does not exist reads as empty, so a failed run of the suite shows up in the checks
// that follow, such as the number of pages.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// GoogleTest makes a new fixture object for each test, so each has a fresh engine context and no
// error state or cached font carries over from another.
class ConversionsTest : public ::testing::Test {
protected:
    MuContext mu;
};

} // namespace

// Converts three pages and inspects the saved bytes only, after the source document is gone. The
// identification, the output intent and the text are read back from the new file, so the test does
// not rest on what the converter reports.
TEST_F(ConversionsTest, PdfAHasIdentificationOutputIntentAndThePages)
{
    fz_context* ctx = mu.get();
    QByteArray input = buildTextPdf(ctx, {{"Archive copy one"}, {"Archive copy two"}, {"Archive copy three"}});
    pdf_document* doc = openPdf(ctx, input, nullptr);
    ASSERT_NE(doc, nullptr);
    PdfA a = convertToPdfA(ctx, doc);
    pdf_drop_document(ctx, doc);
    ASSERT_EQ(a.error, "");
    // PDF/A-1 builds on PDF 1.4, so the version in the header is part of the result.
    EXPECT_TRUE(a.bytes.startsWith("%PDF-1.4"));
    PdfAFacts facts = pdfaFacts(ctx, a.bytes);
    EXPECT_TRUE(facts.part1);
    EXPECT_TRUE(facts.conformanceB);
    EXPECT_TRUE(facts.outputIntent);
    EXPECT_FALSE(facts.encrypted);
    EXPECT_EQ(facts.pages, 3);
    EXPECT_NE(pdfText(ctx, a.bytes).find("Archive copy three"), std::string::npos);
}

// Encrypts a two-page document, opens it with its password and converts it. A PDF/A file must not
// be encrypted, so the result has to open without one while keeping both pages.
TEST_F(ConversionsTest, PdfAOfAnEncryptedInputIsDecrypted)
{
    fz_context* ctx = mu.get();
    pdf_document* plain = openPdf(ctx, buildTextPdf(ctx, {{"Secret one"}, {"Secret two"}}), nullptr);
    QByteArray encrypted = save(ctx, plain, PDF_ENCRYPT_AES_256, "pw");
    pdf_drop_document(ctx, plain);
    pdf_document* doc = openPdf(ctx, encrypted, "pw");
    ASSERT_NE(doc, nullptr);
    // Makes sure the input is truly locked; with a plain input the check for an unencrypted result
    // below would prove nothing.
    ASSERT_TRUE(pdf_needs_password(ctx, doc));
    PdfA a = convertToPdfA(ctx, doc);
    pdf_drop_document(ctx, doc);
    ASSERT_EQ(a.error, "");
    PdfAFacts facts = pdfaFacts(ctx, a.bytes);
    EXPECT_FALSE(facts.encrypted);
    EXPECT_EQ(facts.pages, 2);
    EXPECT_TRUE(facts.part1);
}

TEST_F(ConversionsTest, PdfAOtherLevelsAreRefused)
{
    fz_context* ctx = mu.get();
    pdf_document* doc = openPdf(ctx, buildTextPdf(ctx, {{"x"}}), nullptr);
    char error[256] = "";
    // The call is expected to throw, and then nothing is dropped. Were a document returned after
    // all, it would be released here and the empty message would fail the check.
    fz_try(ctx) pdf_drop_document(ctx, orvel_convert_to_pdfa(ctx, doc, 2, nullptr));
    fz_catch(ctx) std::snprintf(error, sizeof error, "%s", fz_caught_message(ctx));
    pdf_drop_document(ctx, doc);
    EXPECT_NE(std::string(error).find("level 2"), std::string::npos) << error;
}

TEST_F(ConversionsTest, OfficeDocumentsBecomePdfsWithTheirText)
{
    fz_context* ctx = mu.get();
    struct Case {
        const char* format;
        QByteArray input;
        const char* text;
    };
    const Case cases[] = {
        {"docx", package(docxParts("Annual report body text", "DejaVu Sans")), "Annual report body text"},
        {"xlsx", package(xlsxParts("Travel", 1234.5)), "Travel"},
        {"pptx", package(pptxParts("Quarterly slide overview")), "Quarterly slide overview"},
    };
    // Each format must give a PDF that opens, renders and still has its words as text. The render
    // is at only 20 dpi, enough to prove that the page can be drawn.
    for (const Case& c : cases) {
        Converted r = toPdf(ctx, c.input, c.format);
        ASSERT_EQ(r.error, "") << c.format;
        EXPECT_TRUE(r.bytes.startsWith("%PDF-")) << c.format;
        EXPECT_GE(pageCount(ctx, r.bytes), 1) << c.format;
        Raster page = renderPage(ctx, r.bytes, 0, 20);
        EXPECT_GT(page.width, 0) << c.format;
        EXPECT_NE(pdfText(ctx, r.bytes).find(c.text), std::string::npos) << c.format;
    }
}

// Two threads convert the same bytes at once, and neither may disturb the other.
TEST_F(ConversionsTest, TwoConversionsOfOneFileAtOnceBothSucceed)
{
    QByteArray docx = package(docxParts("Shared preview text", "DejaVu Sans"));
    Converted results[2];
    std::thread threads[2];
    // i is captured by value because the loop goes on changing it; each thread writes only its own
    // element of results, so no lock is needed. Each also makes its own engine context, as one
    // context must not be used from two threads at a time. mu is used only after both have joined.
    for (int i = 0; i < 2; i++)
        threads[i] = std::thread([&, i] {
            MuContext own;
            results[i] = toPdf(own.get(), docx, "docx");
        });
    for (auto& t : threads)
        t.join();
    for (const Converted& r : results) {
        EXPECT_EQ(r.error, "");
        EXPECT_TRUE(r.bytes.startsWith("%PDF-"));
        EXPECT_EQ(pageCount(mu.get(), r.bytes), 1);
    }
}

// Asks for a font that is expected to be absent and one expected to be present: the first must
// warn, the second must not.
TEST_F(ConversionsTest, SubstitutedFontIsReported)
{
    Converted r = toPdf(mu.get(), package(docxParts("Styled words", "Calibri")), "docx");
    ASSERT_EQ(r.error, "");
    bool found = false;
    // Only the start is compared, up to the arrow, since the font chosen as a replacement depends
    // on the machine. rfind with position 0 tests for a prefix without searching the rest.
    for (const std::string& w : r.warnings)
        found = found || w.rfind("font_substituted|Calibri -> ", 0) == 0;
    EXPECT_TRUE(found) << (r.warnings.empty() ? "no warnings" : r.warnings.front());
    Converted plain = toPdf(mu.get(), package(docxParts("Plain words", "DejaVu Sans")), "docx");
    // front() is safe on an empty list here because the streamed message is evaluated only when
    // the expectation fails.
    EXPECT_TRUE(plain.warnings.empty()) << plain.warnings.front();
}

TEST_F(ConversionsTest, BrokenOrUnknownInputFailsClearly)
{
    Converted garbage = toPdf(mu.get(), QByteArray("this is not a zip package at all"), "docx");
    EXPECT_NE(garbage.error.find("not a valid docx"), std::string::npos) << garbage.error;
    // The package is a valid docx, so it is the format name alone that gets it refused.
    Converted format = toPdf(mu.get(), package(docxParts("x", "DejaVu Sans")), "odt");
    EXPECT_NE(format.error.find("Unsupported office format"), std::string::npos) << format.error;
}

TEST_F(ConversionsTest, MissingProgramIsNamed)
{
    ::setenv("ORVEL_SOFFICE", "/nonexistent/soffice", 1);
    // ORVEL_SOFFICE points at a program that does not exist for this one call and is removed
    // straight after, so later tests find the real suite again. The same is done for Ghostscript
    // below.
    Converted r = toPdf(mu.get(), package(docxParts("x", "DejaVu Sans")), "docx");
    ::unsetenv("ORVEL_SOFFICE");
    EXPECT_NE(r.error.find("LibreOffice is not installed"), std::string::npos) << r.error;

    ::setenv("ORVEL_GHOSTSCRIPT", "/nonexistent/gs", 1);
    pdf_document* doc = openPdf(mu.get(), buildTextPdf(mu.get(), {{"x"}}), nullptr);
    PdfA a = convertToPdfA(mu.get(), doc);
    pdf_drop_document(mu.get(), doc);
    ::unsetenv("ORVEL_GHOSTSCRIPT");
    EXPECT_NE(a.error.find("Ghostscript is not installed"), std::string::npos) << a.error;
}

// The cold path: a warm suite may finish before the cancel comes
// (WarmOfficeTest covers cancelling there).
TEST_F(ConversionsTest, CancelKillsTheRunningConversion)
{
    ::setenv("ORVEL_OFFICE_WARM", "0", 1);
    // Shared with the conversion by address: the other thread sets it after 300 ms while toPdf is
    // running. It has to outlive both, so the thread is joined before the test ends.
    volatile int abort = 0;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        abort = 1;
    });
    Converted r = toPdf(mu.get(), package(docxParts("never finished", "DejaVu Sans")), "docx", &abort);
    canceller.join();
    ::unsetenv("ORVEL_OFFICE_WARM");
    // The abort code sets a cancelled conversion apart from one that failed, and the empty output
    // shows that nothing was written before the stop.
    EXPECT_EQ(r.code, FZ_ERROR_ABORT) << r.error;
    EXPECT_TRUE(r.bytes.isEmpty());
}

namespace {

// A file of a process in /proc, as text with any zero bytes kept. A process that has ended
// meanwhile, or whose file may not be read, gives an empty string, which callers take as no match.
std::string procFile(pid_t pid, const char* what)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The live processes (name by pid) whose environment or command line holds
// mark: every process a run started, also after its parent has gone.
std::map<pid_t, std::string> processesMarked(const std::string& mark)
{
    std::map<pid_t, std::string> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        // /proc holds other folders too; number stays false for names that are not numeric. The
        // test's own process is left out because it is not one the run started.
        const pid_t pid = static_cast<pid_t>(entry.toLong(&number));
        if (!number || pid == ::getpid())
            continue;
        const std::string stat = procFile(pid, "stat");
        // The line reads "pid (name) state ...", and the name may itself contain spaces and
        // brackets, so the last closing bracket is the one to go by; the state is two characters
        // on. Z is a zombie, ended but not yet collected, which does not count as live.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z')
            continue;
        // Two places are searched because a process may carry the mark in only one of them. The
        // environment's entries are separated by zero bytes, which std::string's find passes over.
        if (procFile(pid, "environ").find(mark) != std::string::npos
            || procFile(pid, "cmdline").find(mark) != std::string::npos)
            found[pid] = QByteArray::fromStdString(procFile(pid, "comm")).trimmed().toStdString();
    }
    return found;
}

// The processes as "pid name" pairs for a failure message.
std::string named(const std::map<pid_t, std::string>& processes)
{
    std::string text;
    for (const auto& [pid, name] : processes)
        text += std::to_string(pid) + " " + name + " ";
    return text;
}

} // namespace

// Run in a process of its own (the test starts itself again), killed while
// LibreOffice converts: nothing the conversion started outlives it, cold or
// warm, sandboxed or not. The runs are told apart by their temporary folder.
TEST_F(ConversionsTest, KilledProgramLeavesNoProcessOfItsConversion)
{
    // The child's half of the test: the same program with the same filter, told apart by this
    // variable. It must exit here, or it would go on into the parent's half and start children of
    // its own.
    if (std::getenv("ORVEL_KILLED_MID_CONVERSION")) {
        toPdf(mu.get(), package(docxParts("Killed before the end", "DejaVu Sans")), "docx");
        std::exit(0);
    }
    struct Case {
        const char* name;
        bool warm;
        bool sandboxed;
    };
    const Case cases[] = {
        {"cold, sandboxed", false, true},
        {"warm, sandboxed", true, true},
        {"cold, unsandboxed", false, false},
        {"warm, unsandboxed", true, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir tmp;
        // The slash keeps one folder's name from matching another that merely begins with it.
        // TMPDIR itself holds the path without the slash, so a process is found by naming
        // something inside the folder, not by inheriting the variable.
        const std::string mark = tmp.path().toStdString() + "/";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVEL_KILLED_MID_CONVERSION"), QStringLiteral("1"));
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("ORVEL_OFFICE_WARM"), c.warm ? QStringLiteral("1") : QStringLiteral("0"));
        // A bubblewrap that does not exist stands for a machine without the sandbox; otherwise the
        // variable is left as the test found it.
        if (!c.sandboxed)
            env.insert(QStringLiteral("ORVEL_BWRAP"), QStringLiteral("/nonexistent/bwrap"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // /proc/self/exe is the running test program itself, whatever its path or the current
        // folder. The filter keeps the child to this one test.
        child.start(QStringLiteral("/proc/self/exe"),
            {QStringLiteral("--gtest_filter=ConversionsTest.KilledProgramLeavesNoProcessOfItsConversion")});
        ASSERT_TRUE(child.waitForStarted()) << c.name;
        // Killed once the suite itself runs.
        bool suiteRuns = false;
        // Looks every 10 ms, up to 6,000 times, so for at least a minute if the suite does not
        // show up. It gives up early when the child has ended by itself, and the assertion below
        // then names the case.
        for (int i = 0; i < 6000 && !suiteRuns && child.state() == QProcess::Running; i++) {
            // Killing is only of interest once the suite's real process is up, and that one is
            // called soffice.bin, not soffice.
            for (const auto& [pid, name] : processesMarked(mark))
                suiteRuns = suiteRuns || name == "soffice.bin";
            if (!suiteRuns)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(suiteRuns) << c.name;
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        // Collects the killed child. SIGKILL cannot be caught, so the child had no chance to clean
        // up and whatever ends its helpers has to work without it.
        child.waitForFinished();
        std::map<pid_t, std::string> left = processesMarked(mark);
        // Ending the helpers takes a moment, so they get up to 1,000 rounds of 10 ms, about ten
        // seconds, before those left count as a failure.
        for (int i = 0; i < 1000 && !left.empty(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            left = processesMarked(mark);
        }
        EXPECT_TRUE(left.empty()) << c.name << ": " << named(left);
        // Whatever did survive is killed here, so that a failing case leaves nothing running on
        // the machine.
        for (const auto& [pid, name] : left)
            ::kill(pid, SIGKILL);
    }
}

TEST_F(ConversionsTest, PdfBecomesOfficePackagesWithThePageText)
{
    fz_context* ctx = mu.get();
    QByteArray pdf = buildTextPdf(ctx, {{"Alpha page words"}, {"Beta page words"}});
    struct Case {
        const char* format;
        const char* layout;
    };
    // "flow" is tried for docx and xlsx only; pptx runs with "keep".
    const Case cases[] = {{"docx", "keep"}, {"docx", "flow"}, {"pptx", "keep"}, {"xlsx", "keep"}, {"xlsx", "flow"}};
    for (const Case& c : cases) {
        Converted r = fromPdf(ctx, pdf, c.format, c.layout);
        ASSERT_EQ(r.error, "") << c.format << " " << c.layout;
        // Zip files begin with "PK", and all three formats are zip packages.
        EXPECT_TRUE(r.bytes.startsWith("PK")) << c.format << " " << c.layout;
        // Searched over all parts and for single words, so the check does not depend on the part,
        // run or cell a format puts them in.
        std::string xml = allXml(r.bytes);
        EXPECT_NE(xml.find("Alpha"), std::string::npos) << c.format << " " << c.layout;
        EXPECT_NE(xml.find("Beta"), std::string::npos) << c.format << " " << c.layout;
        EXPECT_TRUE(r.warnings.empty()) << c.format << " " << r.warnings.front();
    }
}

TEST_F(ConversionsTest, SpreadsheetKeepsColumnsAndPages)
{
    fz_context* ctx = mu.get();
    // Two columns: "Item" at the left margin, the amount far to the right.
    QByteArray pdf = buildTextPdf(ctx, {{"Rent                                                  1200"}, {"Food"}});
    Converted keep = fromPdf(ctx, pdf, "xlsx", "keep");
    ASSERT_EQ(keep.error, "");
    std::string sheet1 = partOf(keep.bytes, "xl/worksheets/sheet1.xml");
    // Text becomes an inline string in A1, while the amount in B1 is a bare <v> without a type,
    // which a spreadsheet reads as a number it can add up.
    EXPECT_NE(sheet1.find("<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Rent</t>"), std::string::npos)
        << sheet1;
    EXPECT_NE(sheet1.find("<c r=\"B1\"><v>1200</v></c>"), std::string::npos) << sheet1;
    EXPECT_NE(partOf(keep.bytes, "xl/worksheets/sheet2.xml").find("Food"), std::string::npos);
    Converted flow = fromPdf(ctx, pdf, "xlsx", "flow");
    // An empty string means the part does not exist: with "flow" both pages went on the first
    // sheet, where "Food" is then found.
    EXPECT_EQ(partOf(flow.bytes, "xl/worksheets/sheet2.xml"), "");
    EXPECT_NE(partOf(flow.bytes, "xl/worksheets/sheet1.xml").find("Food"), std::string::npos);
}

TEST_F(ConversionsTest, PdfToOfficeWarnings)
{
    fz_context* ctx = mu.get();
    // A page with only an image has no text layer.
    ImageXObject scan;
    scan.colorSpace = "DeviceGray";
    scan.width = scan.height = 64;
    scan.data = photo(64, 64, 1, 1);
    // The picture covers the whole page of 612 by 792 points and there is no text beside it, as in
    // a scan. The conversion still succeeds and only warns.
    QByteArray scanned = buildPdf(ctx, {scan}, {{0, 0, 0, 0, 612, 792}}, 1);
    Converted r = fromPdf(ctx, scanned, "xlsx", "keep");
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "no_text_layer|1");

    // 61 pages ask for the kept layout. The result is a proper package with the warning
    // flow_fallback, which carries this document's page count, so going over to flowing text is
    // reported and is not an error.
    std::vector<std::vector<std::string>> pages(61, std::vector<std::string>{"Long document page"});
    Converted longDoc = fromPdf(ctx, buildTextPdf(ctx, pages), "docx", "keep");
    ASSERT_EQ(longDoc.error, "");
    ASSERT_EQ(longDoc.warnings.size(), 1u);
    EXPECT_EQ(longDoc.warnings[0], "flow_fallback|61");
    EXPECT_TRUE(longDoc.bytes.startsWith("PK"));
}

TEST_F(ConversionsTest, EncryptedPdfCannotBeConvertedWithoutItsPassword)
{
    fz_context* ctx = mu.get();
    pdf_document* plain = openPdf(ctx, buildTextPdf(ctx, {{"Locked"}}), nullptr);
    QByteArray encrypted = save(ctx, plain, PDF_ENCRYPT_AES_256, "pw");
    pdf_drop_document(ctx, plain);
    // fromPdf has no password to give, so the locked file must be refused, with a message that
    // says why.
    Converted r = fromPdf(ctx, encrypted, "docx", "flow");
    EXPECT_NE(r.error.find("password"), std::string::npos) << r.error;
}

TEST_F(ConversionsTest, OfficeSuiteShowsEveryPageWhereThePdfHadItAndTheTableInItsColumns)
{
    fz_context* ctx = mu.get();
    // Numbers set flush right under left-aligned headings, as invoices do.
    const std::vector<std::vector<PlacedText>> pages{
        {{72, 72, "Invoice 2041"}, {72, 120, "Item"}, {250, 120, "Qty"}, {330, 120, "Price"}, {430, 120, "Total"},
            {72, 140, "Green apples"}, {259, 140, "12"}, {340, 140, "3.25"}, {443, 140, "39"}, {72, 160, "Pears"},
            {264, 160, "4"}, {346, 160, "2.5"}, {443, 160, "10"}},
        {{72, 72, "Second page notes"}, {300, 400, "Payment due in thirty days"}},
        {{72, 700, "Third page closing words"}},
    };
    const QByteArray pdf = buildPlacedTextPdf(ctx, pages);

    // A round trip: PDF to DOCX by the engine, then back to PDF by the suite, so positions are
    // measured as the suite really lays the document out and not as the DOCX describes them.
    Converted docx = fromPdf(ctx, pdf, "docx", "keep");
    ASSERT_EQ(docx.error, "");
    Converted back = toPdf(ctx, docx.bytes, "docx");
    ASSERT_EQ(back.error, "");
    const std::vector<std::vector<Glyph>> shown = pageGlyphs(ctx, back.bytes);
    // Checked before the loop indexes shown by page; an unreadable result has 0 pages and fails
    // here as well.
    ASSERT_EQ(shown.size(), pages.size());
    for (size_t p = 0; p < pages.size(); p++)
        for (const PlacedText& run : pages[p]) {
            // The suite sets each line a little lower in its box than the PDF
            // did; a third of the line's height is still where it was.
            std::optional<Glyph> at = findRun(shown[p], run);
            ASSERT_TRUE(at) << "\"" << run.text << "\" is not on page " << p + 1;
            EXPECT_NEAR(at->x, run.x, 4) << run.text;
            EXPECT_NEAR(at->baseline, run.baseline, 4) << run.text;
        }

    Converted xlsx = fromPdf(ctx, pdf, "xlsx", "keep");
    ASSERT_EQ(xlsx.error, "");
    // With "keep" each page has its own sheet and the CSV holds the first, so only the invoice
    // page is compared.
    const QStringList rows = csvLines(xlsx.bytes);
    ASSERT_GE(rows.size(), 4) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Invoice 2041"))) << rows[0].toStdString();
    // The numbers do not start where their headings do ("Qty" at 250, "12" at 259, "4" at 264), so
    // exact rows show that columns are found by more than equal left edges, with no empty column
    // between them.
    EXPECT_EQ(rows[1].toStdString(), "Item,Qty,Price,Total");
    EXPECT_EQ(rows[2].toStdString(), "Green apples,12,3.25,39");
    EXPECT_EQ(rows[3].toStdString(), "Pears,4,2.5,10");
}

TEST_F(ConversionsTest, SpreadsheetColumnsAreTheStretchesTheTableCovers)
{
    using orvel::engine::TextCell;
    // A heading drawn in two runs with a gap, a wide number spanning it, and
    // a title standing alone above the table.
    orvel::engine::TextPage page{612, 792, {}, 1, 0, {}};
    // Each entry is left edge, height on the page, text and right edge. "Unit" ends at 275 and
    // "price" starts at 292, but the number from 262 to 303 bridges that gap, so the two share
    // column B. The note from 300 to 420 touches both "price" and "Total", yet stands alone in its
    // row and must not join B and C.
    page.cells = {
        {72, 100, "Invoice 2041", 144},
        {72, 120, "Item", 95},
        {250, 120, "Unit", 275},
        {292, 120, "price", 318},
        {400, 120, "Total", 427},
        {72, 140, "Green apples", 144},
        {262, 140, "1,203.25", 303},
        {412, 140, "39", 425},
        {300, 160, "A note under the table", 420},
    };
    QTemporaryDir dir;
    const std::string path = dir.filePath("book.xlsx").toStdString();
    orvel::engine::writeXlsx(path, {page}, true);
    const std::map<std::string, std::string> expected{
        {"A1", "Invoice 2041"},
        {"A2", "Item"},
        {"B2", "Unit price"},
        {"C2", "Total"},
        {"A3", "Green apples"},
        {"B3", "1,203.25"},
        {"C3", "39"},
        {"B4", "A note under the table"},
    };
    // The whole map is compared, so a cell too many fails as much as a wrong one.
    EXPECT_EQ(sheetCells(orvel::engine::readPackagePart(path, "xl/worksheets/sheet1.xml").value_or("")), expected);
}

TEST_F(ConversionsTest, KeptLayoutKeepsEachPictureOnItsPage)
{
    fz_context* ctx = mu.get();
    // Two different pictures, one per page, with the same name in each
    // page's import.
    std::vector<ImageXObject> images(2);
    for (int i = 0; i < 2; i++) {
        images[i].width = images[i].height = 48;
        // The last argument differs between the two, so the pictures differ and cannot be taken
        // for one another.
        images[i].data = photo(48, 48, 3, i + 1);
    }
    // The last four numbers are x, y from the bottom, width and height. On a page 792 high, y 500
    // and height 150 give a top of 792 - 650 = 142 and a bottom of 292; the second picture runs
    // from 542 to 692.
    const QByteArray pdf = buildPdf(ctx, images, {{0, 0, 72, 500, 200, 150}, {1, 1, 300, 100, 150, 150}}, 2);
    Converted docx = fromPdf(ctx, pdf, "docx", "keep");
    ASSERT_EQ(docx.error, "");
    // Two names under word/media/ show that the second page's picture did not overwrite the first
    // one's.
    std::set<std::string> media;
    for (const std::string& name : partNames(docx.bytes))
        if (name.rfind("word/media/", 0) == 0)
            media.insert(name);
    EXPECT_EQ(media.size(), 2u);
    Converted back = toPdf(ctx, docx.bytes, "docx");
    ASSERT_EQ(back.error, "");
    ASSERT_EQ(pageCount(ctx, back.bytes), 2);
    struct Expected {
        float x0, y0, x1, y1;
    };
    // In points from the top left: the placements above, flipped.
    const Expected expected[] = {{72, 142, 272, 292}, {300, 542, 450, 692}};
    for (int p = 0; p < 2; p++) {
        fz_stext_options opts{};
        opts.flags = FZ_STEXT_PRESERVE_IMAGES;
        std::vector<fz_rect> found;
        fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(back.bytes.constData()),
            back.bytes.size());
        fz_document* doc = fz_open_document_with_stream(ctx, "application/pdf", stm);
        fz_stext_page* text = fz_new_stext_page_from_page_number(ctx, doc, p, &opts);
        for (fz_stext_block* b = text->first_block; b; b = b->next)
            if (b->type == FZ_STEXT_BLOCK_IMAGE)
                found.push_back(b->bbox);
        fz_drop_stext_page(ctx, text);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, stm);
        // Exactly one picture on each page: neither is lost, doubled or moved to the other page.
        // The bounds are then compared to within 4 points.
        ASSERT_EQ(found.size(), 1u) << "page " << p + 1;
        EXPECT_NEAR(found[0].x0, expected[p].x0, 4) << "page " << p + 1;
        EXPECT_NEAR(found[0].y0, expected[p].y0, 4) << "page " << p + 1;
        EXPECT_NEAR(found[0].x1, expected[p].x1, 4) << "page " << p + 1;
        EXPECT_NEAR(found[0].y1, expected[p].y1, 4) << "page " << p + 1;
    }
}

TEST_F(ConversionsTest, LinkedPicturesStayOutOfThePdf)
{
    fz_context* ctx = mu.get();
    QTemporaryDir outside;
    // The linked picture is larger than the one the document holds, so the
    // PDF's images tell them apart.
    QFile linked(outside.filePath(QStringLiteral("private photo.png")));
    ASSERT_TRUE(linked.open(QIODevice::WriteOnly));
    linked.write(pngOf(ctx, 40, 30, 200));
    linked.close();
    CountingServer server;
    ASSERT_NE(server.port(), 0);
    // The name has a space, which full encoding turns into %20, so the target is a proper URL and
    // a picture that stays out does not do so merely because its address was malformed.
    const std::string localUrl
        = "file://" + QUrl::fromLocalFile(linked.fileName()).path(QUrl::FullyEncoded).toStdString();
    const std::string networkUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/photo.png";
    const QByteArray own = pngOf(ctx, 20, 20, 60);
    for (const std::string& url : {localUrl, networkUrl}) {
        Converted r = toPdf(ctx, package(docxWithLinkedPicture(url, own)), "docx");
        ASSERT_EQ(r.error, "") << url;
        // Only the document's own 20 by 20 picture may be there. The linked one would show as 40
        // by 30, and an empty list would mean that the embedded picture was lost as well.
        const std::vector<std::pair<int, int>> expected{{20, 20}};
        EXPECT_EQ(shownImageSizes(ctx, r.bytes), expected) << url;
    }
    // The picture staying out is not enough: the suite must not even have contacted the server,
    // which answers 404 and so would have left no trace in the PDF.
    EXPECT_EQ(server.connections(), 0);
}

namespace {

// A DOCX whose one picture is an SVG the package holds, drawing svgBody.
std::map<std::string, std::string> docxWithSvg(const std::string& svgBody)
{
    // The extent of 2857500 by 2143125 EMU is 225 by 168.75 points, the same as the SVG's 300 by
    // 225 pixels at 96 to the inch, so the drawing is shown unscaled.
    std::map<std::string, std::string> parts = docxParts("Drawing below", "DejaVu Sans");
    parts["[Content_Types].xml"].replace(parts["[Content_Types].xml"].find("<Override"), 0,
        "<Default Extension=\"svg\" ContentType=\"image/svg+xml\"/>");
    std::string& document = parts["word/document.xml"];
    document.replace(document.find("<w:body>"), 8,
        "<w:body><w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"2857500\" cy=\"2143125\"/><wp:docPr id=\"1\" "
        "name=\"Drawing\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"d.svg\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
        "<a:blip r:embed=\"rIdSvg\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
        "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"2857500\" cy=\"2143125\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
        "</a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>");
    document.replace(document.find("<w:document "), 12,
        "<w:document xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" ");
    parts["word/_rels/document.xml.rels"]
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rIdSvg\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
          "Target=\"media/image1.svg\"/></Relationships>";
    // svgBody goes in as it is and must be well-formed. The xlink prefix is declared on the root,
    // so a body may use xlink:href as well as a plain href.
    parts["word/media/image1.svg"]
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg "
          "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
          "width=\"300\" height=\"225\" viewBox=\"0 0 300 225\">"
        + svgBody + "</svg>";
    return parts;
}

// A workbook whose cell A2 holds formula and no cached value.
std::map<std::string, std::string> xlsxWithFormula(const std::string& formula)
{
    std::map<std::string, std::string> parts = xlsxParts("Received sheet", 1);
    std::string& sheet = parts["xl/worksheets/sheet1.xml"];
    // The formula is put in unescaped, so callers pass it through xmlText. With no <v> beside it
    // there is no stored result to show, and the suite has to calculate the cell.
    sheet.replace(sheet.find("</sheetData>"), 0, "<row r=\"2\"><c r=\"A2\" t=\"str\"><f>" + formula + "</f></c></row>");
    return parts;
}

// Makes text fit for an element or a double-quoted attribute. Working character by character, it
// cannot escape an ampersand it has just written.
std::string xmlText(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += c == '&' ? std::string("&amp;")
            : c == '"'  ? std::string("&quot;")
            : c == '<'  ? std::string("&lt;")
                        : std::string(1, c);
    return out;
}

} // namespace

// A received document that reaches for files of this machine (a picture an
// SVG links, a workbook's cell behind INDIRECT or an Excel reference) must
// not carry them into its PDF: the sandbox keeps them out of the suite's
// sight, and where there is no sandbox the cleaning takes the references out.
TEST_F(ConversionsTest, LocalFilesADocumentReachesForStayOutOfThePdf)
{
    fz_context* ctx = mu.get();
    QTemporaryDir outside;
    const QString picturePath = outside.filePath(QStringLiteral("contact photo.png"));
    QFile picture(picturePath);
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    // Its size tells it apart in the PDF.
    picture.write(pngOf(ctx, 37, 23, 90));
    picture.close();
    const std::string bookPath = outside.filePath(QStringLiteral("contacts.xlsx")).toStdString();
    const char* const marker = "ContactSheetMarker";
    // The marker is text that appears in this workbook only; if the PDF contains it, the formula
    // has read the file.
    orvel::engine::writePackage(bookPath, xlsxParts(marker, 4242));
    const std::string pictureUrl = QUrl::fromLocalFile(picturePath).toString(QUrl::FullyEncoded).toStdString();
    const std::string bookUrl = QUrl::fromLocalFile(QString::fromStdString(bookPath)).toString().toStdString();
    const std::string bookFolderUrl = QUrl::fromLocalFile(outside.path()).toString().toStdString();

    struct Case {
        const char* name;
        const char* format;
        std::map<std::string, std::string> parts;
    };
    // Each document's own text ("Drawing below", "Received" of its cell A1) stays.
    const std::vector<Case> cases = {
        {"svg image by xlink:href", "docx",
            docxWithSvg("<image x=\"0\" y=\"0\" width=\"300\" height=\"225\" xlink:href=\"" + pictureUrl + "\"/>")},
        {"svg image by href", "docx",
            docxWithSvg("<image x=\"0\" y=\"0\" width=\"300\" height=\"225\" href=\"" + pictureUrl + "\"/>")},
        {"INDIRECT to a local workbook", "xlsx",
            xlsxWithFormula(xmlText("INDIRECT(\"'" + bookUrl + "'#$Budget.A1\")"))},
        {"Excel reference to a local workbook", "xlsx",
            xlsxWithFormula(xmlText("'" + bookFolderUrl + "/[contacts.xlsx]Budget'!A1"))},
        {"INDIRECT in the Excel form", "xlsx", xlsxWithFormula(xmlText("INDIRECT(\"'[" + bookUrl + "]Budget'!A1\")"))},
    };
    // A bubblewrap that passes the trial run and then fails to start: the
    // conversion goes on only once the document is cleaned.
    QTemporaryDir tools;
    const QString broken = tools.filePath(QStringLiteral("bwrap"));
    QFile script(broken);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script stands in for bubblewrap. Arguments ending in "-- /usr/bin/true", the trial run,
    // succeed; any other call prints an error to standard error and exits with 1, so the failure
    // appears only when the conversion itself is started.
    script.write("#!/bin/sh\ncase \"$*\" in *'-- /usr/bin/true') exit 0;; esac\n"
                 "echo 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A missing bubblewrap is how a machine without the sandbox looks.
    const std::vector<std::pair<const char*, std::string>> modes
        = {{"sandboxed", ""}, {"no sandbox", "/nonexistent/bwrap"}, {"sandbox failing", broken.toStdString()}};
    for (const auto& [mode, bwrap] : modes) {
        // An empty path means the variable stays unset and the installed bubblewrap is used.
        if (!bwrap.empty())
            ::setenv("ORVEL_BWRAP", bwrap.c_str(), 1);
        if (bwrap.empty()) {
            // Without a working sandbox this mode would quietly run like the second one, so the
            // test says so.
            EXPECT_TRUE(orvel::engine::sandboxAvailable()) << "bubblewrap cannot start its sandbox here";
        }
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + " (" + mode + ")";
            Converted r = toPdf(ctx, package(c.parts), c.format);
            // Keeping the files out must not break the conversion: it has to succeed in each mode.
            ASSERT_EQ(r.error, "") << name;
            const std::string text = pdfText(ctx, r.bytes);
            EXPECT_EQ(text.find(marker), std::string::npos) << name;
            // The document's own words have to be there, since a blank PDF would pass the check
            // for the marker too.
            EXPECT_TRUE(text.find("Drawing below") != std::string::npos || text.find("Received") != std::string::npos)
                << name << ": " << text;
            for (const auto& [width, height] : shownImageSizes(ctx, r.bytes))
                EXPECT_FALSE(width == 37 && height == 23) << name;
        }
        ::unsetenv("ORVEL_BWRAP");
    }
}

namespace {

// docxWithSvg's document with its one picture at word/<target> holding
// bytes, which the package's content types declare an SVG.
std::map<std::string, std::string> docxWithPicturePart(const std::string& target, const std::string& bytes)
{
    std::map<std::string, std::string> parts = docxWithSvg("");
    parts.erase("word/media/image1.svg");
    parts["word/" + target] = bytes;
    std::string& rels = parts["word/_rels/document.xml.rels"];
    // 16 is the length of "media/image1.svg". The relationship has to follow the part to its new
    // name, or the picture would not be found and the test would show nothing.
    rels.replace(rels.find("media/image1.svg"), 16, target);
    std::string& types = parts["[Content_Types].xml"];
    // An Override gives the type of one part by name and goes before the extension's default, so
    // image1.bin is an SVG to a reader that follows the content types.
    types.replace(types.find("<Override"), 0,
                  "<Override PartName=\"/word/" + target + "\" ContentType=\"image/svg+xml\"/>");
    return parts;
}

} // namespace

// Five more shapes of a received document that reach for files of this
// machine where no sandbox hides them: an SVG in a data: URL, an SVG part
// under another name with its <svg> after a long header, an svgz, an SVG
// image an entity builds, and an INDIRECT after a quote in a sheet's name.
// The cleaning takes each out, and the document's own text stays.
TEST_F(ConversionsTest, LocalFilesStayOutOfThePdfInEveryShapeWithoutTheSandbox)
{
    fz_context* ctx = mu.get();
    QTemporaryDir outside;
    const QString picturePath = outside.filePath(QStringLiteral("contact photo.png"));
    QFile picture(picturePath);
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(pngOf(ctx, 37, 23, 90)); // its size tells it apart in the PDF
    picture.close();
    const std::string bookPath = outside.filePath(QStringLiteral("contacts.xlsx")).toStdString();
    const char* const marker = "ContactSheetMarker";
    orvel::engine::writePackage(bookPath, xlsxParts(marker, 4242));
    const std::string pictureUrl = QUrl::fromLocalFile(picturePath).toString(QUrl::FullyEncoded).toStdString();
    const std::string bookUrl = QUrl::fromLocalFile(QString::fromStdString(bookPath)).toString().toStdString();

    const std::string image = "<image x=\"0\" y=\"0\" width=\"300\" height=\"225\" xlink:href=\"" + pictureUrl + "\"/>";
    // Builds the whole document only to take its finished SVG part, so that the same linking SVG
    // can be nested, padded or compressed in the cases below.
    const std::string linkingSvg = docxWithSvg(image)["word/media/image1.svg"];
    std::string lateSvg = linkingSvg;
    // Inserted after the XML declaration, which must stay first in the file. The 1,500 spaces push
    // the <svg> tag past the first 1,024 bytes.
    lateSvg.replace(lateSvg.find("?>") + 2, 0, "<!--" + std::string(1500, ' ') + "-->");
    // Uses single quotes because the value is itself written between double quotes in the entity's
    // declaration. The picture's URL holds a %20, which becomes &#37;20; the loop goes on 5
    // characters later, after the length of "&#37;".
    std::string entityValue = "<image x='0' y='0' width='300' height='225' xlink:href='" + pictureUrl + "'/>";
    // A "%" in an entity's value would start a parameter entity.
    for (size_t at = entityValue.find('%'); at != std::string::npos; at = entityValue.find('%', at + 5))
        entityValue.replace(at, 1, "&#37;");
    // The body is only a reference to the entity. The link stands in the DOCTYPE, so no image
    // element is to be seen where the drawing's content is.
    std::string entitySvg = docxWithSvg("&img;")["word/media/image1.svg"];
    entitySvg.replace(entitySvg.find("?>") + 2, 0, "<!DOCTYPE svg [<!ENTITY img \"" + entityValue + "\">]>");

    // A workbook with a sheet named a"b, whose A2 reads the other workbook
    // through INDIRECT and the text in A3 (below, so that nothing cuts A2's
    // text short).
    std::map<std::string, std::string> quoted = xlsxWithFormula(xmlText("T('a\"b'!A1)&INDIRECT(A3)"));
    std::string& sheet = quoted["xl/worksheets/sheet1.xml"];
    sheet.replace(sheet.find("</sheetData>"), 0,
                  "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>" + xmlText("'" + bookUrl + "'#$Budget.A1")
                      + "</t></is></c></row>");
    // A second sheet takes four entries that must agree: the name in the workbook, the
    // relationship rId2, the part itself and its content type. Without any one of them the
    // formula's first reference would not resolve.
    quoted["xl/workbook.xml"].replace(quoted["xl/workbook.xml"].find("</sheets>"), 0,
                                      "<sheet name=\"a&quot;b\" sheetId=\"2\" r:id=\"rId2\"/>");
    quoted["xl/_rels/workbook.xml.rels"].replace(
        quoted["xl/_rels/workbook.xml.rels"].find("</Relationships>"), 0,
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"worksheets/sheet2.xml\"/>");
    quoted["xl/worksheets/sheet2.xml"] =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData/></worksheet>";
    quoted["[Content_Types].xml"].replace(
        quoted["[Content_Types].xml"].find("</Types>"), 0,
        "<Override PartName=\"/xl/worksheets/sheet2.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>");

    struct Case {
        const char* name;
        const char* format;
        std::map<std::string, std::string> parts;
    };
    const std::vector<Case> cases = {
        {"svg in a data: URL", "docx",
         docxWithSvg("<image x=\"0\" y=\"0\" width=\"300\" height=\"225\" xlink:href=\"data:image/svg+xml;base64,"
                     + QByteArray::fromStdString(linkingSvg).toBase64().toStdString() + "\"/>")},
        {"svg part named otherwise, its <svg> after 1,024 bytes", "docx",
         docxWithPicturePart("media/image1.bin", lateSvg)},
        {"svgz", "docx", docxWithPicturePart("media/image1.svgz", gzipped(linkingSvg))},
        {"svg image built by an entity", "docx", docxWithPicturePart("media/image1.svg", entitySvg)},
        {"INDIRECT after a quote in a sheet's name", "xlsx", quoted},
    };
    ::setenv("ORVEL_BWRAP", "/nonexistent/bwrap", 1);
    // The variable set above points bubblewrap at nothing for all five cases, so only the cleaning
    // of the document stands between it and the files.
    for (const Case& c : cases) {
        Converted r = toPdf(ctx, package(c.parts), c.format);
        ASSERT_EQ(r.error, "") << c.name;
        const std::string text = pdfText(ctx, r.bytes);
        EXPECT_EQ(text.find(marker), std::string::npos) << c.name;
        EXPECT_TRUE(text.find("Drawing below") != std::string::npos || text.find("Received") != std::string::npos)
            << c.name << ": " << text;
        for (const auto& [width, height] : shownImageSizes(ctx, r.bytes))
            EXPECT_FALSE(width == 37 && height == 23) << c.name;
    }
    ::unsetenv("ORVEL_BWRAP");
}

TEST_F(ConversionsTest, KeptLayoutShowsEveryWordAndFigureOfAReportInAFontThisMachineLacks)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    fz_context* ctx = mu.get();
    QTemporaryDir dir;
    // One profile serves all the suite's runs in this test, which come one after another.
    const QString profile = dir.filePath(QStringLiteral("profile"));
    {
        // The block closes the file at its end, so the suite finds it complete on disk.
        QFile odt(dir.filePath(QStringLiteral("report.fodt")));
        ASSERT_TRUE(odt.open(QIODevice::WriteOnly));
        odt.write(QByteArray::fromStdString(reportOdt(ctx, "Nimbus Sans Narrow")));
    }
    const QByteArray typeset =
        fileBytes(orvel::testing::convertWithSuite(profile, dir.filePath(QStringLiteral("typeset")),
                                                   dir.filePath(QStringLiteral("report.fodt")), QStringLiteral("pdf")));
    // The report's narrow font embedded under a name no font here has: the
    // suite sets its text in a wider one.
    int renamed = 0;
    // Both names have 16 characters, as withFontsRenamed requires. The glyphs stay the same, so
    // the page looks as before and only the name is unknown here.
    const QByteArray lacking = withFontsRenamed(ctx, typeset, "NimbusSansNarrow", "ReportSansNarrow", &renamed);
    // Zero means the suite did not have the narrow font itself and set the report in another one,
    // and then the missing-font case would test nothing.
    ASSERT_GT(renamed, 0) << "the report is not set in its narrow font";
    struct Case {
        const char* name;
        QByteArray report;
        bool narrowed;
    };
    // In the font this machine has, the suite's text boxes stay as it wrote them.
    const Case cases[] = {{"font at hand", typeset, false}, {"font missing", lacking, true}};
    for (const Case& c : cases) {
        const std::vector<std::map<std::string, int>> written = pageWords(ctx, c.report);
        const std::vector<int> figures = picturesPerPage(ctx, c.report);
        ASSERT_EQ(written.size(), 5u) << c.name;
        // One figure on each of the five pages, so the comparison after the round trip starts from
        // a known layout.
        ASSERT_EQ(figures, std::vector<int>(5, 1)) << c.name;

        const Converted docx = fromPdf(ctx, c.report, "docx", "keep");
        ASSERT_EQ(docx.error, "") << c.name;
        // w:w scales the width of characters. It must appear when the font is missing, so that
        // wider substitutes fit their boxes, and must not when the font is there.
        EXPECT_EQ(partOf(docx.bytes, "word/document.xml").find("<w:w ") != std::string::npos, c.narrowed) << c.name;
        const QString path =
            dir.filePath(QStringLiteral("%1.docx").arg(QString::fromLatin1(c.name).replace(u' ', u'-')));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(docx.bytes);
        }
        const QByteArray opened = fileBytes(orvel::testing::convertWithSuite(
            profile, dir.filePath(QStringLiteral("opened")), path, QStringLiteral("pdf")));
        expectEveryWordShown(written, pageWords(ctx, opened), c.name);
        EXPECT_EQ(picturesPerPage(ctx, opened), figures) << c.name;
        // Drawn, not only there: nothing the suite reads back, as the
        // page's white background, covers the heading or the figure.
        const std::vector<PageMarks> marks = pageMarks(ctx, c.report);
        ASSERT_EQ(marks.size(), written.size()) << c.name;
        for (size_t p = 0; p < marks.size(); p++) {
            // At 72 dpi a point is a pixel, so the boxes apply to the raster directly.
            const Raster page = renderPage(ctx, opened, static_cast<int>(p), 72);
            EXPECT_GT(shareDarker(page, marks[p].heading, 72, 128), 0.1) << c.name << ": page " << p + 1;
            // The figures' greys lie between 40 and 200, so almost all their pixels are below 245,
            // while a white cover at 255 would bring the share down to nothing. For the heading a
            // tenth is enough, since letters leave most of their box white.
            EXPECT_GT(shareDarker(page, marks[p].picture, 72, 245), 0.9) << c.name << ": page " << p + 1;
        }
    }
}

TEST_F(ConversionsTest, KeptLayoutOfATwoColumnPaperIsABoxPerBlockThatShowsEveryWord)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    fz_context* ctx = mu.get();
    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("profile"));
    {
        QFile odt(dir.filePath(QStringLiteral("paper.fodt")));
        ASSERT_TRUE(odt.open(QIODevice::WriteOnly));
        odt.write(QByteArray::fromStdString(paperOdt(ctx)));
    }
    const QByteArray paper =
        fileBytes(orvel::testing::convertWithSuite(profile, dir.filePath(QStringLiteral("typeset")),
                                                   dir.filePath(QStringLiteral("paper.fodt")), QStringLiteral("pdf")));
    const std::vector<std::map<std::string, int>> written = pageWords(ctx, paper);
    // Guards the per-page limits below: they are only telling on a paper of real length.
    ASSERT_GE(written.size(), 10u);

    const Converted docx = fromPdf(ctx, paper, "docx", "keep");
    ASSERT_EQ(docx.error, "");
    // A box per column or block of text, not per line, and no second copy
    // of each drawing: a package a few times the PDF's size.
    const std::string document = partOf(docx.bytes, "word/document.xml");
    // Counts a tag in the document part as plain text, without parsing the XML.
    auto occurrences = [&](const char* what) {
        size_t n = 0;
        for (size_t at = document.find(what); at != std::string::npos; at = document.find(what, at + 1))
            n++;
        return n;
    };
    const size_t boxes = occurrences("<wps:txbx>");
    // An average over the paper, not a limit for each page: ten pages may have 120 boxes. A box
    // for each line of two dense columns would go well beyond it.
    EXPECT_LE(boxes, written.size() * 12);
    // The table's and the closing lines' strokes: a shape or two a page.
    EXPECT_LE(occurrences("<wps:wsp>") - boxes, written.size() * 2);
    EXPECT_EQ(document.find("<mc:Fallback>"), std::string::npos);
    // Compares the finished files, so bulk anywhere in the package counts, not just in the
    // document part.
    EXPECT_LE(docx.bytes.size(), paper.size() * 3);

    const QString path = dir.filePath(QStringLiteral("paper.docx"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(docx.bytes);
    }
    const QByteArray opened = fileBytes(
        orvel::testing::convertWithSuite(profile, dir.filePath(QStringLiteral("opened")), path, QStringLiteral("pdf")));
    expectEveryWordShown(written, pageWords(ctx, opened), "paper");
    // The counts are compared page by page, so a figure that slipped to the next page fails
    // although the total is right.
    EXPECT_EQ(picturesPerPage(ctx, opened), picturesPerPage(ctx, paper));
}

TEST_F(ConversionsTest, SpreadsheetPlacesARuledTableByItsRules)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    // The system's Python comes first because a distribution's openpyxl package is installed for
    // that one; another python3 on the path may not see it.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    fz_context* ctx = mu.get();
    QTemporaryDir dir;
    // A form with a label beside two rows, centred across them, and an
    // order whose numbers sit flush right in cells wider than them.
    auto cell = [](const std::string& text, const std::string& extra = "") {
        // Texts under four characters, here "12" and "39", get the flush-right style; "Name",
        // "City" and "Item" have exactly four and stay on the left.
        return "<table:table-cell table:style-name=\"Cell\" office:value-type=\"string\"" + extra + "><text:p"
            + (text.size() < 4 ? " text:style-name=\"Number\"" : "") + ">" + text + "</text:p></table:table-cell>";
    };
    // "Applicant" spans two rows, and the covered cell holds its place in the second row so that
    // "City" and "London" stay in the second and third columns.
    const std::string rows = "<table:table-row>" + cell("Applicant", " table:number-rows-spanned=\"2\"") + cell("Name")
        + cell("Ada Lovelace") + "</table:table-row><table:table-row><table:covered-table-cell/>" + cell("City")
        + cell("London") + "</table:table-row><table:table-row>" + cell("Item") + cell("Quantity") + cell("Total")
        + "</table:table-row><table:table-row>" + cell("Green apples") + cell("12") + cell("39") + "</table:table-row>";
    const std::string fodt = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                             "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                             " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
                             " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                             " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
                             " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
                             " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
                             "<office:automatic-styles><style:style style:name=\"Cell\" style:family=\"table-cell\">"
                             "<style:table-cell-properties fo:border=\"0.75pt solid #000000\" fo:padding=\"0.1cm\""
                             " style:vertical-align=\"middle\"/></style:style>"
                             "<style:style style:name=\"Number\" style:family=\"paragraph\"><style:paragraph-properties"
                             " fo:text-align=\"end\"/></style:style></office:automatic-styles>"
                             "<office:body><office:text><text:p>Order form</text:p><table:table table:name=\"Form\">"
                             "<table:table-column table:number-columns-repeated=\"3\"/>"
        + rows + "</table:table></office:text></office:body></office:document>";
    {
        QFile f(dir.filePath(QStringLiteral("form.fodt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(fodt));
    }
    const QByteArray pdf = fileBytes(orvel::testing::convertWithSuite(
        dir.filePath(QStringLiteral("profile")), dir.filePath(QStringLiteral("typeset")),
        dir.filePath(QStringLiteral("form.fodt")), QStringLiteral("pdf")));
    ASSERT_FALSE(pdf.isEmpty());

    const Converted xlsx = fromPdf(ctx, pdf, "xlsx", "keep");
    ASSERT_EQ(xlsx.error, "");
    const QString path = dir.filePath(QStringLiteral("form.xlsx"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xlsx.bytes);
    }
    // Read back by another reader: each row's cells, then the merged ranges.
    QProcess read;
    // Prints the first sheet's rows with the cells joined by bars and an empty cell as nothing,
    // then one line with the merged ranges in sorted order, so the whole sheet can be compared as
    // text.
    read.start(python,
               {QStringLiteral("-c"),
                QStringLiteral("import sys, openpyxl\n"
                               "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                               "for row in ws.iter_rows(values_only=True):\n"
                               "    print('|'.join('' if v is None else str(v) for v in row))\n"
                               "print('merged', ' '.join(sorted(str(r) for r in ws.merged_cells.ranges)))\n"),
                path});
    ASSERT_TRUE(read.waitForFinished(60000));
    const QString err = QString::fromUtf8(read.readAllStandardError());
    // A machine without the library skips the test; any other error leaves lines that do not
    // match, and the message below includes it.
    if (err.contains(QStringLiteral("No module named")))
        GTEST_SKIP() << "python3-openpyxl is not installed";
    const QStringList lines = QString::fromUtf8(read.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The title takes row 1, so the table starts in row 2 and the spanning label is merged over
    // A2:A3. A3 itself is empty, which is why the London row begins with a bar.
    const QStringList expected{QStringLiteral("Order form||"),       QStringLiteral("Applicant|Name|Ada Lovelace"),
                               QStringLiteral("|City|London"),       QStringLiteral("Item|Quantity|Total"),
                               QStringLiteral("Green apples|12|39"), QStringLiteral("merged A2:A3")};
    EXPECT_EQ(lines, expected) << lines.join(u'\n').toStdString() << err.toStdString();
}

TEST_F(ConversionsTest, SpreadsheetLeavesProseInAFrameToTheTextColumns)
{
    using orvel::engine::Ruling;
    using orvel::engine::TextCell;
    // Two columns of running text in a frame with a rule under the title
    // and one between the columns: ruled, but no table.
    orvel::engine::TextPage page{612, 792, {}, 1, 0, {}};
    page.cells.push_back({72, 60, "Newsletter", 150});
    for (int line = 0; line < 20; line++) {
        const double y = 90 + line * 12;
        page.cells.push_back({72, y, "left words " + std::to_string(line), 290});
        page.cells.push_back({320, y, "right words " + std::to_string(line), 540});
    }
    // Each rule is x and y of its start and its end. Together they close three boxes, the title's
    // and one per column; read as a table they would give only two rows.
    page.rulings = {{60, 40, 552, 40}, {60, 75, 552, 75},   {60, 340, 552, 340},
                    {60, 40, 60, 340}, {306, 75, 306, 340}, {552, 40, 552, 340}};
    QTemporaryDir dir;
    const std::string path = dir.filePath("book.xlsx").toStdString();
    orvel::engine::writeXlsx(path, {page}, true);
    const std::map<std::string, std::string> cells =
        sheetCells(orvel::engine::readPackagePart(path, "xl/worksheets/sheet1.xml").value_or(""));
    // at() throws when the cell is missing, which fails the test. "right words 19" in B21 shows
    // that each line has its own row: one for the title and twenty for the text, not one cell per
    // box.
    EXPECT_EQ(cells.at("A1"), "Newsletter");
    EXPECT_EQ(cells.at("A2"), "left words 0");
    EXPECT_EQ(cells.at("B2"), "right words 0");
    EXPECT_EQ(cells.at("B21"), "right words 19");
}
