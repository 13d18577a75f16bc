#include "services/pdf_writers/pdf_image_writer.h"

#include "core/invalid_input_error.h"
#include "core/operation_error.h"
#include "core/scope_exit.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace orvel {

namespace {

const char* const noPages = "A PDF needs at least one page.";

// Code page 1252's characters between 128 and 159, by code.
constexpr char32_t winAnsiHigh[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

unsigned char winAnsiCode(char32_t c)
{
    if ((c >= 32 && c <= 126) || (c >= 160 && c <= 255)) {
        return static_cast<unsigned char>(c);
    }
    if (c > 255) {
        for (int i = 0; i < 32; ++i) {
            if (winAnsiHigh[i] == c) {
                return static_cast<unsigned char>(128 + i);
            }
        }
    }
    return 32;
}

// Code points of text, an unpaired surrogate counting as a character of its own.
QByteArray mapped(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
            ++i;
        } else if (QChar::isSurrogate(u)) {
            c = 0xFFFD; // not representable: becomes a space
        }
        out.append(static_cast<char>(winAnsiCode(c)));
    }
    return out;
}

bool isBlank(unsigned char c) { return c == 32 || c == 133 || c == 160; }

QByteArray stripped(const QByteArray& s)
{
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && isBlank(static_cast<unsigned char>(s.at(a)))) {
        ++a;
    }
    while (b > a && isBlank(static_cast<unsigned char>(s.at(b - 1)))) {
        --b;
    }
    return s.mid(a, b - a);
}

QByteArray escaped(const QByteArray& codes)
{
    QByteArray out("(");
    for (char ch : codes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '(' || c == ')' || c == '\\') {
            out.append('\\').append(ch);
        } else if (c >= 32 && c <= 126) {
            out.append(ch);
        } else {
            out.append('\\').append(QByteArray::number(c, 8).rightJustified(3, '0'));
        }
    }
    out.append(')');
    return out;
}

QByteArray integer(qint64 v) { return QByteArray::number(v); }

// The file's layout, written through a sink; offsets are recorded per object.
class Assembly {
public:
    Assembly(std::function<void(QByteArray)> sink, int pageCount, std::optional<QString> title)
        : _sink(std::move(sink)), _count(pageCount), _title(std::move(title))
    {
        put(QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15));
        dictionary(1, "<</Type/Catalog/Pages 2 0 R>>");
        QByteArray kids;
        for (int i = 0; i < _count; ++i) {
            if (i > 0) {
                kids.append(' ');
            }
            kids.append(integer(3 * i + 4)).append(" 0 R");
        }
        dictionary(2, "<</Type/Pages/Kids[" + kids + "]/Count " + integer(_count) + ">>");
        dictionary(3, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
    }

    void page(int i, const PdfImagePage& page)
    {
        const int pageObject = 3 * i + 4;
        dictionary(pageObject, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + PdfImageWriter::number(page.width) + " "
                                   + PdfImageWriter::number(page.height) + "]/Resources<</XObject<</Im0 "
                                   + integer(pageObject + 2) + " 0 R>>/Font<</F1 3 0 R>>>>/Contents "
                                   + integer(pageObject + 1) + " 0 R>>");
        stream(pageObject + 1, QByteArray(), PdfImageWriter::contentStream(page));
        const PdfRaster& r = page.raster;
        stream(pageObject + 2,
               "/Type/XObject/Subtype/Image/Width " + integer(r.pixelWidth) + "/Height " + integer(r.pixelHeight)
                   + "/ColorSpace/" + (r.gray ? "DeviceGray" : "DeviceRGB") + "/BitsPerComponent 8/Filter/"
                   + r.filter.toLatin1(),
               r.bytes);
    }

    void finish()
    {
        const int info = 3 * _count + 4;
        if (_title) {
            dictionary(info, "<</Title " + PdfImageWriter::pdfString(*_title) + ">>");
        }
        const int size = (_title ? info : info - 1) + 1;
        const qint64 xref = _position;
        QByteArray table = "xref\n0 " + integer(size) + "\n0000000000 65535 f \n";
        for (int n = 1; n < size; ++n) {
            table.append(integer(_offsets.at(n)).rightJustified(10, '0')).append(" 00000 n \n");
        }
        table.append("trailer\n<</Size " + integer(size) + "/Root 1 0 R");
        if (_title) {
            table.append("/Info " + integer(info) + " 0 R");
        }
        table.append(">>\nstartxref\n" + integer(xref) + "\n%%EOF\n");
        put(table);
    }

private:
    void put(QByteArray bytes)
    {
        _position += bytes.size();
        _sink(std::move(bytes));
    }
    void open(int number)
    {
        _offsets[number] = _position;
        put(integer(number) + " 0 obj\n");
    }
    void dictionary(int number, const QByteArray& body)
    {
        open(number);
        put(body + "\nendobj\n");
    }
    void stream(int number, const QByteArray& prefix, const QByteArray& data)
    {
        open(number);
        put("<<" + prefix + "/Length " + integer(data.size()) + ">>\nstream\n");
        put(data); // shared, not copied
        put("\nendstream\nendobj\n");
    }

    std::function<void(QByteArray)> _sink;
    int _count;
    std::optional<QString> _title;
    qint64 _position = 0;
    std::map<int, qint64> _offsets;
};

} // namespace

QByteArray PdfImageWriter::number(double value)
{
    if (!std::isfinite(value)) {
        value = 0;
    }
    const double rounded = std::round(value * 1000.0) / 1000.0;
    QByteArray s = QByteArray::number(rounded, 'f', 3);
    if (s.contains('.')) {
        while (s.endsWith('0')) {
            s.chop(1);
        }
        if (s.endsWith('.')) {
            s.chop(1);
        }
    }
    // A value that rounds to minus zero keeps its sign.
    if (s == "0" && std::signbit(rounded)) {
        return QByteArrayLiteral("-0");
    }
    return s;
}

QByteArray PdfImageWriter::pdfString(const QString& text) { return escaped(mapped(text)); }

QByteArray PdfImageWriter::contentStream(const PdfImagePage& page)
{
    const PdfImageBox box = page.imageBox.value_or(PdfImageBox{0, 0, page.width, page.height});
    QByteArray out = "q " + number(box.width) + " 0 0 " + number(box.height) + " " + number(box.x) + " "
                     + number(page.height - box.y - box.height) + " cm\n/Im0 Do Q\n";
    QByteArray text;
    for (const PdfTextRun& run : page.textRuns) {
        const QByteArray codes = mapped(run.text);
        // NaN fails both comparisons, so it is skipped too.
        if (stripped(codes).isEmpty() || !(run.width > 0) || !(run.height > 0)) {
            continue;
        }
        const double size = std::clamp(0.8 * run.height, 1.0, 200.0);
        const double scale = std::clamp(run.width / (double(codes.size()) * size * 0.5) * 100.0, 5.0, 1000.0);
        text.append("/F1 " + number(size) + " Tf " + number(scale) + " Tz\n");
        text.append("1 0 0 1 " + number(run.left) + " " + number(page.height - run.top - 0.82 * run.height) + " Tm\n");
        text.append(escaped(codes) + " Tj\n");
    }
    if (!text.isEmpty()) {
        out.append("BT 3 Tr\n").append(text).append("ET\n");
    }
    return out;
}

QByteArray PdfImageWriter::build(const QList<PdfImagePage>& pages, std::optional<QString> title)
{
    if (pages.isEmpty()) {
        throw InvalidInputError(QString::fromUtf8(noPages));
    }
    QList<QByteArray> chunks;
    qint64 total = 0;
    Assembly assembly(
        [&](QByteArray chunk) {
            total += chunk.size();
            chunks.append(std::move(chunk));
        },
        int(pages.size()), std::move(title));
    for (int i = 0; i < pages.size(); ++i) {
        assembly.page(i, pages.at(i));
    }
    assembly.finish();
    QByteArray out;
    out.reserve(total);
    for (const QByteArray& c : chunks) {
        out.append(c);
    }
    return out;
}

QCoro::Task<void> PdfImageWriter::writeFile(QString file, int count, std::function<QCoro::Task<PdfImagePage>(int)> pageAt)
{
    if (count < 1) {
        throw InvalidInputError(QString::fromUtf8(noPages));
    }
    auto out = std::make_shared<QFile>(file);
    if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw OperationError(QStringLiteral("Cannot write %1: %2").arg(file, out->errorString()));
    }
    auto sink = [out](QByteArray chunk) {
        if (out->write(chunk) != chunk.size()) {
            throw OperationError(out->errorString());
        }
    };
    auto flush = [out] {
        if (!out->flush()) {
            throw OperationError(out->errorString());
        }
    };
    const auto closeOnFailure = onFailure([out] { out->close(); });
    Assembly assembly(sink, count, std::nullopt);
    for (int i = 0; i < count; ++i) {
        const PdfImagePage page = co_await pageAt(i);
        assembly.page(i, page);
        flush();
    }
    assembly.finish();
    flush();
    out->close();
}

} // namespace orvel
