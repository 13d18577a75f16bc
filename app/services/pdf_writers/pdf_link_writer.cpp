/*
 * Planning, byte building, copying, appending and checking run as separate stages in addLinksNow,
 * in that order. plan() settles object numbers and page dictionaries and update() turns them into
 * bytes, both before the output is touched, so an input they refuse leaves an existing output as
 * it was. The Plan is the only state the stages share: update() reads its numbers for the
 * cross-reference data and selfCheck() compares the finished file with its counts. Helpers report
 * trouble by throwing, and addLinksNow maps the exception type to a PdfLinkFailure.
 */
#include "services/pdf_writers/pdf_link_writer.h"

#include "core/operation_error.h"
#include "core/scope_exit.h"
#include "services/io/copy_as_new_file.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"
#include "services/pdf_writers/pdf_object_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <map>

namespace orvel {

namespace {

using namespace pdfobj;

// An annotation ready to be written: body is the finished dictionary text, and num is fixed before
// writing because the page arrays refer to it.
struct Annot {
    qint64 num = 0;
    QByteArray body;
};

// A new version of an existing page object. It keeps the old number and generation, so references
// to the page from elsewhere in the file still reach it.
struct Rewrite {
    qint64 num = 0;
    qint64 gen = 0;
    Dict dict;
    size_t annotCount = 0; // length of the new /Annots array
};

// The annots are grouped by page once plan() returns. size is the first object number still free
// after them: the table form writes it as /Size, while the stream form spends it on the
// cross-reference stream itself.
struct Plan {
    std::vector<Annot> annots;
    std::vector<Rewrite> rewrites;
    int written = 0;
    int skipped = 0;
    qint64 size = 0;
};

// A failure of the writer itself that counts as unreadable.
class WriteError : public OperationError {
public:
    explicit WriteError(const char* what) : OperationError(QString::fromUtf8(what)) {}

    // raise() and clone() follow the QException pattern: each works on the concrete type, so the
    // error is not sliced to its base when it is carried between threads.
    void raise() const override { throw *this; }
    WriteError* clone() const override { return new WriteError(*this); }
};

// Serialises a parsed value by recursion; an array of two references becomes "[5 0 R 6 0 R]".
// References are written as references and not followed, so cycles such as a page's /Parent cannot
// cause endless recursion.
QByteArray write(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::none: return "null";
    case Value::Kind::tok: return value.tok()->text;
    case Value::Kind::ref:
        return QByteArray::number(value.ref()->num) + ' ' + QByteArray::number(value.ref()->gen) + " R";
    case Value::Kind::array: {
        QByteArrayList parts;
        for (const Value& element : *value.array()) {
            parts << write(element);
        }
        return '[' + parts.join(' ') + ']';
    }
    case Value::Kind::dict: {
        QByteArray out = "<<";
        for (const auto& [key, element] : value.dict()->entries()) {
            out += '/' + key + ' ' + write(element) + ' ';
        }
        return out + ">>";
    }
    }
    throw WriteError("Cannot write a value");
}

// Only a type 1 entry, an object at its own file offset, carries a generation. Objects inside
// object streams have generation 0 by definition, and a number without an entry gets 0 too.
qint64 generationOf(const PdfObjectReader& pdf, qint64 num)
{
    const auto it = pdf.xref.find(num);
    return (it != pdf.xref.end() && it->second.type == 1) ? it->second.gen : 0;
}

// Builds the annotations and the changed page dictionaries without writing anything. A link that
// cannot be placed is counted as skipped and takes no object number, so the new numbers stay
// consecutive.
Plan plan(PdfObjectReader& pdf, const Walk& walk, const QList<PdfLink>& links)
{
    Plan result;
    qint64 next = pdf.size();
    // Box and rotation by page index, so that several links on one page ask the reader for its
    // geometry once.
    std::map<qint64, std::pair<Box, int>> geometries;
    std::vector<qint64> groupOrder;                    // page indices, in order of first accepted link
    std::map<qint64, std::vector<qint64>> groups;     // page index -> annotation numbers
    for (const PdfLink& link : links) {
        const auto page = walk.pages.find(link.page);
        const bool finite = std::isfinite(link.left) && std::isfinite(link.top) && std::isfinite(link.right) &&
                            std::isfinite(link.bottom);
        const auto* pageTarget = std::get_if<PdfPageTarget>(&link.target);
        const bool targetFound = !pageTarget || walk.pages.count(pageTarget->page) > 0;
        // Finiteness is tested before the area because a NaN product would compare false with 0
        // and slip through. A rectangle with both pairs of edges swapped has a positive product
        // and is accepted; userSpaceRect puts its corners in order.
        if (page == walk.pages.end() || !finite || (link.right - link.left) * (link.bottom - link.top) <= 0 ||
            !targetFound) {
            ++result.skipped;
            continue;
        }
        auto geometry = geometries.find(link.page);
        if (geometry == geometries.end()) {
            geometry = geometries.emplace(link.page, pdf.geometry(page->second)).first;
        }
        const auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
        const auto rect = PdfLinkWriter::userSpaceRect(geometry->second.first, geometry->second.second,
                                                       clamp(link.left), clamp(link.top), clamp(link.right),
                                                       clamp(link.bottom));
        QByteArray action;
        if (const auto* uri = std::get_if<PdfUriTarget>(&link.target)) {
            QByteArray escaped = PdfLinkWriter::escapeUri(uri->uri);
            // Parentheses delimit a PDF literal string, so they need a backslash here. escapeUri
            // has already turned any backslash of the address into %5C, which leaves no other
            // character to escape.
            escaped.replace("(", "\\(").replace(")", "\\)");
            action = "<</S/URI/URI(" + escaped + ")>>";
        } else {
            // The lookup cannot fail: a link whose target page is absent from the walk was skipped
            // above.
            const qint64 target = walk.pages.at(pageTarget->page).num;
            action = "<</S/GoTo/D[" + QByteArray::number(target) + ' ' +
                     QByteArray::number(generationOf(pdf, target)) + " R/Fit]>>";
        }
        const QByteArray body = "<</Type/Annot/Subtype/Link/Rect[" + PdfLinkWriter::number(rect[0]) + ' ' +
                                PdfLinkWriter::number(rect[1]) + ' ' + PdfLinkWriter::number(rect[2]) + ' ' +
                                PdfLinkWriter::number(rect[3]) + "]/Border[0 0 0]/F 4/A" + action + ">>";
        if (!groups.count(link.page)) {
            groupOrder.push_back(link.page);
        }
        // With numbers starting at 50 and links on pages 2, 0 and 2, page 2 gets 50 and 52 and
        // page 0 gets 51. The final order of annots is then 50, 52, 51.
        groups[link.page].push_back(next);
        result.annots.push_back({next, body});
        ++next;
    }
    // Numbers follow the link order; the annotations are written group by group.
    std::vector<Annot> ordered;
    for (qint64 index : groupOrder) {
        const Page& page = walk.pages.at(index);
        Array annots;
        if (const Value* existing = page.dict.find("Annots")) {
            // The array may sit in the page or be an object of its own. Either way its elements
            // are copied into a direct array in the new page, ahead of the new links, and a
            // separate array object is left unchanged.
            const Value resolved = pdf.deref(*existing);
            if (!resolved.array()) {
                throw Unsupported("/Annots is not an array");
            }
            annots = *resolved.array();
        }
        for (qint64 planned : groups[index]) {
            const auto it = std::find_if(result.annots.begin(), result.annots.end(),
                                         [planned](const Annot& a) { return a.num == planned; });
            ordered.push_back(*it);
            annots.push_back(Ref{planned, 0});
        }
        // An incremental update replaces whole objects, so the new version has to carry every
        // other entry of the page as well.
        Dict dict = page.dict;
        dict.set("Annots", Value(annots));
        result.rewrites.push_back({page.num, generationOf(pdf, page.num), std::move(dict), annots.size()});
    }
    result.annots = std::move(ordered);
    result.written = int(result.annots.size());
    result.size = next;
    return result;
}

struct Recorded {
    qint64 num;
    qint64 offset;
    qint64 gen;
};

// Returns the bytes to append. The offsets hold only if they land exactly at pdf.length, so the
// output must be an unaltered copy of the input at that moment.
QByteArray update(const PdfObjectReader& pdf, const Plan& plan)
{
    const qint64 base = pdf.length;
    // Separates the first new object from a file that ends without a line break. With a length of
    // 1000 the first object therefore starts at offset 1001.
    QByteArray out = "\n";
    std::vector<Recorded> recorded;
    for (const Rewrite& rewrite : plan.rewrites) {
        recorded.push_back({rewrite.num, base + out.size(), rewrite.gen});
        out += QByteArray::number(rewrite.num) + ' ' + QByteArray::number(rewrite.gen) + " obj\n" +
               write(Value(rewrite.dict)) + "\nendobj\n";
    }
    for (const Annot& annot : plan.annots) {
        recorded.push_back({annot.num, base + out.size(), 0});
        out += QByteArray::number(annot.num) + " 0 obj\n" + annot.body + "\nendobj\n";
    }
    QByteArray extras;
    if (const Value* info = pdf.trailer.find("Info"); info && info->ref()) {
        extras += "/Info " + QByteArray::number(info->ref()->num) + ' ' + QByteArray::number(info->ref()->gen) + " R";
    }
    // The trailer values are carried over because readers take them from the newest section. /ID
    // is written back unchanged, whether it is direct or a reference.
    if (const Value* id = pdf.trailer.find("ID")) {
        extras += "/ID " + write(*id);
    }
    const Ref root = *pdf.trailer.find("Root")->ref();
    const QByteArray rootText = QByteArray::number(root.num) + ' ' + QByteArray::number(root.gen) + " R";
    // Offset of the cross-reference section about to be written; startxref at the end must give
    // this value.
    const qint64 x = base + out.size();

    // Both section forms list objects as runs of consecutive numbers, each with its first number
    // and length. Objects 4, 50, 51 and 52 give the runs "4 1" and "50 3". Sorting comes first
    // because the recorded order is pages, then annotations by group.
    auto runsOf = [](std::vector<Recorded> objects) {
        std::sort(objects.begin(), objects.end(), [](const Recorded& a, const Recorded& b) { return a.num < b.num; });
        std::vector<std::vector<Recorded>> runs;
        for (const Recorded& r : objects) {
            if (runs.empty() || runs.back().back().num + 1 != r.num) {
                runs.emplace_back();
            }
            runs.back().push_back(r);
        }
        return runs;
    };

    if (!pdf.usesXrefStreams) {
        out += "xref\n";
        for (const auto& run : runsOf(recorded)) {
            out += QByteArray::number(run.front().num) + ' ' + QByteArray::number(qint64(run.size())) + '\n';
            for (const Recorded& r : run) {
                // Fixed-width fields: a file this large cannot be described by a table.
                if (r.offset > 9999999999LL || r.gen > 99999) {
                    throw Unsupported("file too large for a cross-reference table");
                }
                // Each entry must be exactly 20 bytes, since readers find entries by
                // multiplication; the space before the line feed is part of that. Offset 1001 with
                // generation 0 becomes "0000001001 00000 n ".
                out += QByteArray::number(r.offset).rightJustified(10, '0') + ' ' +
                       QByteArray::number(r.gen).rightJustified(5, '0') + " n \n";
            }
        }
        // /Prev links to the input's newest section, through which all objects not rewritten here
        // are still found.
        out += "trailer\n<</Size " + QByteArray::number(plan.size) + "/Root " + rootText + "/Prev " +
               QByteArray::number(pdf.startXref) + extras + ">>\nstartxref\n" + QByteArray::number(x) + "\n%%EOF\n";
        return out;
    }

    const qint64 s = plan.size;
    // The cross-reference stream is an object too and lists itself, at offset x. If plan.size is
    // 53 it becomes object 53, and /Size is 54.
    recorded.push_back({s, x, 0});
    QByteArray entries;
    QByteArrayList index;
    for (const auto& run : runsOf(recorded)) {
        index << QByteArray::number(run.front().num) << QByteArray::number(qint64(run.size()));
        for (const Recorded& r : run) {
            // The offset field is four bytes wide, and this is the largest value it can hold.
            if (r.offset > 4294967295LL) {
                throw Unsupported("file too large for a cross-reference stream");
            }
            const quint32 offset = quint32(r.offset);
            const quint16 gen = quint16(std::min<qint64>(r.gen, 65535));
            // Seven bytes per entry, high byte first, matching /W[1 4 2]: type 1, offset,
            // generation. Offset 1001 with generation 0 gives 01 00 00 03 E9 00 00. The data is
            // stored without a filter, so /Length is simply the size of entries.
            entries += char(1);
            entries += char(offset >> 24);
            entries += char((offset >> 16) & 0xFF);
            entries += char((offset >> 8) & 0xFF);
            entries += char(offset & 0xFF);
            entries += char(gen >> 8);
            entries += char(gen & 0xFF);
        }
    }
    out += QByteArray::number(s) + " 0 obj\n<</Type/XRef/Size " + QByteArray::number(s + 1) + "/W[1 4 2]/Index[" +
           index.join(' ') + "]/Root " + rootText + "/Prev " + QByteArray::number(pdf.startXref) + extras +
           "/Length " + QByteArray::number(entries.size()) + ">>\nstream\n" + entries +
           "\nendstream\nendobj\nstartxref\n" + QByteArray::number(x) + "\n%%EOF\n";
    return out;
}

void append(const QString& output, const QByteArray& bytes)
{
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        throw WriteError("Cannot open the output");
    }
    // A short write or a failed flush is remembered before closing, and the error state is read
    // after it, so that a failure reported only by close() counts as well.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        throw WriteError("Cannot write the output");
    }
}

// Reopens the output from disk, so the lookups go through the appended section. Each rewritten
// page gained at least one annotation, so finding the old version would show as a wrong array
// length.
void selfCheck(const QString& output, const Plan& plan)
{
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly)) {
        throw WriteError("Cannot read the output");
    }
    PdfObjectReader pdf = PdfObjectReader::open(&file);
    for (const Rewrite& rewrite : plan.rewrites) {
        const Value page = pdf.getObject(rewrite.num);
        const Value* annotsValue = page.dict() ? page.dict()->find("Annots") : nullptr;
        const Value annots = annotsValue ? pdf.deref(*annotsValue) : Value();
        if (!page.dict() || !annots.array() || annots.array()->size() != rewrite.annotCount) {
            throw WriteError("Links did not land");
        }
        for (const Value& element : *annots.array()) {
            // Every reference in the array must lead to a dictionary, including those the page had
            // before. Annotations stored directly in the array are passed over.
            if (const Ref* ref = element.ref(); ref && !pdf.getObject(ref->num).dict()) {
                throw WriteError("Annotation missing");
            }
        }
    }
}

bool copyFile(const QString& input, const QString& output)
{
    const QFileInfo info(output);
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    // An existing output is removed first, so the copy does not meet a file of that name.
    if (QFileInfo::exists(output) && !QFile::remove(output)) {
        return false;
    }
    return copyAsNewFile(input, output);
}

} // namespace

// Synchronous core of addLinks. Exceptions from all stages end here as results with skipped set to
// 0; only success reports the number of links left out.
PdfLinkResult PdfLinkWriter::addLinksNow(const QString& input, const QString& output, const QList<PdfLink>& links)
{
    if (links.isEmpty()) {
        return {0, PdfLinkFailure::noLinks};
    }
    QFile source(input);
    try {
        if (!source.open(QIODevice::ReadOnly)) {
            throw WriteError("Cannot open the input");
        }
        PdfObjectReader pdf = PdfObjectReader::open(&source);
        // Target pages are collected along with the pages that carry links, because plan() looks
        // up both in the walk.
        std::set<qint64> wanted;
        for (const PdfLink& link : links) {
            wanted.insert(link.page);
            if (const auto* target = std::get_if<PdfPageTarget>(&link.target)) {
                wanted.insert(target->page);
            }
        }
        const Walk walk = pdf.pages(wanted);
        const Plan planned = plan(pdf, walk, links);
        // When every link was skipped there is nothing to append, and the call ends before an
        // output is made.
        if (planned.annots.empty()) {
            return {0, PdfLinkFailure::unsupported};
        }
        const QByteArray bytes = update(pdf, planned);
        if (!copyFile(input, output)) {
            throw WriteError("Cannot copy the input");
        }
        {
            // The guard starts only after the copy succeeded and covers both the append and the
            // check. Both helpers close their file before the exception gets here, so no open
            // handle of theirs stands in the way of deletion.
            const auto removeOutput = onFailure([&output] { deleteQuietlyNow(output); });
            append(output, bytes);
            selfCheck(output, planned);
        }
        return {planned.skipped, std::nullopt};
    } catch (const Encrypted&) {
        return {0, PdfLinkFailure::encrypted};
    } catch (const Unsupported&) {
        return {0, PdfLinkFailure::unsupported};
    } catch (...) {
        return {0, PdfLinkFailure::unreadable};
    }
}

// The arguments are taken by value because the coroutine can be suspended after the caller's own
// variables are gone.
JobTask<PdfLinkResult> PdfLinkWriter::addLinks(QString input, QString output, QList<PdfLink> links)
{
    if (links.isEmpty()) {
        co_return PdfLinkResult{0, PdfLinkFailure::noLinks};
    }
    try {
        auto result = co_await QtConcurrent::run(&PdfLinkWriter::addLinksNow, input, output, links);
        // addLinksNow already returns its failures as results, so the catch below is for errors in
        // starting or awaiting the worker.
        co_return result;
    } catch (...) {
        co_return PdfLinkResult{0, PdfLinkFailure::unreadable};
    }
}

// Works on UTF-8 bytes, so one character may become several escapes: "é" turns into "%C3%A9" and a
// space into "%20".
QByteArray PdfLinkWriter::escapeUri(const QString& uri)
{
    const QByteArray utf8 = uri.toUtf8();
    QByteArray out;
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b == '%') {
            // A percent sign followed by two hex digits counts as an existing escape and stays, so
            // "%20" is not escaped twice. A lone one, as in "100%", becomes "%25". The two digits
            // go out through the next rounds of the loop.
            if (i + 2 < utf8.size() && isHex(utf8[i + 1]) && isHex(utf8[i + 2])) {
                out += '%';
                continue;
            }
        } else if (b >= 0x21 && b <= 0x7E && !QByteArray("\"<>\\^`{|}").contains(char(b))) {
            out += char(b);
            continue;
        }
        out += '%' + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

// Maps two opposite corners from displayed fractions, y downwards, to user space, y upwards. For
// the box [0 0 612 792], the fractions 0.1, 0.1, 0.5, 0.2 give [61.2 633.6 306 712.8] without
// rotation and [61.2 79.2 122.4 396] with 90.
std::array<double, 4> PdfLinkWriter::userSpaceRect(const std::array<double, 4>& box, int rotation, double left,
                                                   double top, double right, double bottom)
{
    const double x0 = box[0];
    const double y0 = box[1];
    const double w = box[2] - box[0];
    const double h = box[3] - box[1];
    const auto map = [&](double u, double v) -> std::pair<double, double> {
        // On a page turned by 90 or 270 the displayed horizontal runs along the box height, so u
        // scales h and v scales w.
        switch (rotation) {
        case 90: return {x0 + v * w, y0 + u * h};
        case 180: return {x0 + w - u * w, y0 + v * h};
        case 270: return {x0 + w - v * w, y0 + h - u * h};
        default: return {x0 + u * w, y0 + h - v * h};
        }
    };
    const auto [ax, ay] = map(left, top);
    const auto [bx, by] = map(right, bottom);
    // Rotation and the flipped y axis change which corner is the lower left, so the order is
    // restored here.
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

QByteArray PdfLinkWriter::number(double value)
{
    // The fixed format avoids exponents, which PDF numbers do not allow.
    QByteArray text = QByteArray::number(value, 'f', 3);
    if (text.contains('.')) {
        static const QRegularExpression trailing(QStringLiteral("\\.?0+$"));
        // The point goes together with the zeros when no decimals remain: "12.500" becomes "12.5"
        // and "100.000" becomes "100". The match is tied to the end of the text, so zeros before
        // the point stay.
        text = QString::fromLatin1(text).remove(trailing).toLatin1();
    }
    return text;
}

} // namespace orvel
