/*
 * Makes the inputs of the bridge tests and records the requests that result. A MemorySource read
 * goes through GateAwaiter, which parks its coroutine in the source until open() resumes it. The
 * PDF makers share buildPdf, which assigns object numbers by position and leaves the
 * cross-reference table to pdfFromObjects. RequestLog puts an observer on a router and stores the
 * decoded requests, which ops() and of() then search.
 */
#include "support/sheaf_fixture.h"

#include "support/pdf_file.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <stdexcept>

namespace sheaf_test {

// With the gate open a read goes on without suspending; otherwise its handle joins the source's
// waiters. The pointer is a bare one, so the source must outlive the reads parked on it.
struct GateAwaiter {
    MemorySource* source;
    bool await_ready() const noexcept { return source->gateOpen; }
    void await_suspend(std::coroutine_handle<> h) { source->waiters.push_back(h); }
    void await_resume() const noexcept { }
};

void MemorySource::open()
{
    // The gate opens before anything resumes, so a reader that reads again at once is not parked.
    // The list is moved out first because a resumed reader may close the gate and add new waiters,
    // which would upset the loop.
    gateOpen = true;
    auto pending = std::exchange(waiters, {});
    for (auto h : pending) {
        h.resume();
    }
}

QCoro::Task<QByteArray> MemorySource::readAt(qint64 offset, qint64 count)
{
    ++reads;
    ++waiting;
    co_await GateAwaiter{this};
    --waiting;
    // Checked after the gate, so a test can set fail while a read is already waiting. A read
    // across the end comes back short: 5 bytes asked at offset 8 of 10 give 2.
    if (fail) {
        throw std::runtime_error("source failed");
    }
    co_return data.mid(offset, count);
}

QCoro::Task<void> MemorySink::write(QByteArray chunk)
{
    // Counts failed writes too; a failed chunk never reaches data.
    ++writes;
    if (fail) {
        throw std::runtime_error("sink failed");
    }
    data.append(chunk);
    co_return;
}

namespace {
// Parentheses delimit a PDF string and the backslash escapes, so these three get a backslash in
// front. The text must fit Latin-1.
QByteArray escapePdfText(const QString& text)
{
    QByteArray out;
    for (char c : text.toLatin1()) {
        if (c == '(' || c == ')' || c == '\\') {
            out.append('\\');
        }
        out.append(c);
    }
    return out;
}
} // namespace

namespace {
QByteArray buildPdf(const QStringList& pageTexts, double width, double height, int rotation, int lastPagePadding)
{
    const int pages = int(pageTexts.size());
    // Objects: 1 catalog, 2 pages, 3 font, then per page: page, content.
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        // Page i is object 4 + 2i and its content 5 + 2i, so the second page is 6 with content 7.
        // The order of the appends below must match, since pdfFromObjects numbers by position.
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    }
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pages; ++i) {
        QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + " " +
            QByteArray::number(height) + "] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
            QByteArray::number(5 + 2 * i) + " 0 R";
        if (rotation) {
            page += " /Rotate " + QByteArray::number(rotation);
        }
        page += " >>";
        // PDF measures y from the bottom, so the text starts 72 points below the top edge: at 720
        // on a page 792 high.
        QByteArray content = "BT /F1 12 Tf 72 " + QByteArray::number(height - 72) + " Td (" +
            escapePdfText(pageTexts[i]) + ") Tj ET\n0 0 1 rg 72 72 100 50 re f\n";
        if (i == pages - 1 && lastPagePadding > 0) {
            // One comment line takes 64 bytes with its percent sign and newline, so padding is
            // rounded down: 1000 gives 15 lines, or 960 bytes. It must be added before the
            // stream's length is taken.
            for (qsizetype line = 0; line < lastPagePadding / 64; ++line) {
                content += "%" + QByteArray(62, 'p') + "\n";
            }
        }
        objects << page;
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
    }
    return orvel::testing::pdfFromObjects(objects, {}, QByteArrayLiteral("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"));
}
} // namespace

QByteArray makePdf(const QStringList& pageTexts, double width, double height, int rotation)
{
    return buildPdf(pageTexts, width, height, rotation, 0);
}

QByteArray makePdfWithFarLastPage(const QStringList& pageTexts, int paddingBytes)
{
    return buildPdf(pageTexts, 612, 792, 0, paddingBytes);
}

namespace {
QByteArray encodeImage(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 40));
    QPainter painter(&image);
    // Only the top left quarter is blue, so a flipped or turned picture can be told apart.
    painter.fillRect(0, 0, width / 2, height / 2, Qt::blue);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}
} // namespace

QByteArray makeJpeg(int width, int height)
{
    return encodeImage(width, height, "JPEG");
}

QByteArray makePng(int width, int height)
{
    return encodeImage(width, height, "PNG");
}

} // namespace sheaf_test

#include "bridge/protocol/wire_codec.h"

#include <QFile>

namespace sheaf_test {

// A request starts with a byte for the length of its name, then the name, then the fields. The
// cast keeps lengths above 127 from turning negative. The bytes must not be empty.
LoggedRequest decodeRequest(const QByteArray& bytes)
{
    const int nameLength = uint8_t(bytes.at(0));
    LoggedRequest request;
    request.op = QString::fromUtf8(bytes.mid(1, nameLength));
    // Keeps the last byte of the name and overwrites it with 1, as the leading byte of an answer,
    // so that decodeResponse can read the fields. For a name of 4 bytes the copy starts at index 4
    // and the fields at 5.
    QByteArray asAnswer = bytes.mid(nameLength);
    asAnswer[0] = 1;
    request.fields = sheaf::decodeResponse(asAnswer);
    return request;
}

RequestLog::~RequestLog()
{
    // The observer holds this log's address, so it must be taken off before the log goes. The weak
    // pointer leaves the router free to be destroyed first.
    if (auto router = _router.lock()) {
        router->setRequestObserver({});
    }
}

RequestLog::RequestLog(const std::shared_ptr<sheaf::Router>& router)
    : _router(router)
{
    router->setRequestObserver([this](const QByteArray& bytes) { requests.append(decodeRequest(bytes)); });
}

QStringList RequestLog::ops() const
{
    QStringList out;
    for (const auto& r : requests) {
        out << r.op;
    }
    return out;
}

QList<LoggedRequest> RequestLog::of(const QString& op) const
{
    QList<LoggedRequest> out;
    for (const auto& r : requests) {
        const auto* edit = r.fields.find("editOp");
        // An edit matches by its editOp as well as by the request's own name; an editOp that does
        // not read as a string is passed over. A request matching both ways is listed once.
        if (r.op == op || (edit && edit->get<QString>() && *edit->get<QString>() == op)) {
            out << r;
        }
    }
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Replaces what the file held; a short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write test file");
    }
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read test file");
    }
    return file.readAll();
}

} // namespace sheaf_test
