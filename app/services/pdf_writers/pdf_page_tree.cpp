/*
 * Rewrites page-tree nodes whose /Kids points at an array in another object, so that the array
 * stands in the node itself. XrefTable::read follows the cross-reference tables from newest to
 * oldest and keeps where the objects start; its body method then fetches object text on demand.
 * inlineUpdates uses both to walk the tree from the catalogue and collect the changed node bodies.
 * append writes these behind a copy of the source, with a new table that points back to the old
 * one. The updates are complete before the target is touched, and a failure, returned or thrown,
 * ends as false in inlineKids.
 */
#include "services/pdf_writers/pdf_page_tree.h"

#include "core/invalid_input_error.h"
#include "core/operation_error.h"
#include "services/io/copy_as_new_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace orvel {

namespace {

// Only the last 2048 bytes are searched for startxref.
constexpr qint64 tailBytes = 2048;
constexpr qint64 sectionChunk = 65536;
// The limit is tested after a chunk has been added, so a section's text stops growing at 64 MiB,
// which is 1024 chunks.
constexpr qint64 sectionLimit = 64LL * 1024 * 1024;
constexpr qint64 firstBodyWindow = 16384;
// The window grows eightfold from 16 KiB through 128 KiB and 1 MiB to this last size of 8 MiB, so
// an object is read at most four times.
constexpr qint64 lastBodyWindow = 8388608;
constexpr int maxNodes = 100000;

// Thrown for numbers and entries that cannot be read; it unwinds to the catch in inlineKids. raise
// and clone are overridden because each has to name the concrete class to keep the exception's
// type.
class BadTable : public InvalidInputError {
public:
    BadTable() : InvalidInputError(QStringLiteral("bad cross-reference table")) {}

    void raise() const override { throw *this; }
    BadTable* clone() const override { return new BadTable(*this); }
};

// Refuses text that is no number, negative values and values beyond 64 bits, so offsets and object
// numbers are zero or more wherever they are used.
qint64 toInteger(const QString& text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < 0) {
        throw BadTable();
    }
    return v;
}

qint64 toInteger(QByteArrayView text)
{
    // Plain digits, as nearly every entry has them, without the general parse.
    if (!text.isEmpty() && text.size() <= 18
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Eighteen digits reach at most 999999999999999999, which fits 64 bits, so this loop needs
        // no overflow test. Longer text takes the general parse below, which reports overflow.
        qint64 v = 0;
        for (const char c : text) {
            v = v * 10 + (c - '0');
        }
        return v;
    }
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < 0) {
        throw BadTable();
    }
    return v;
}

// The words of bytes between runs of ASCII blanks (what a split on \s+
// gives).
QList<QByteArrayView> words(QByteArrayView bytes)
{
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    QList<QByteArrayView> out;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        while (i < n && blank(bytes[i])) {
            ++i;
        }
        const qsizetype start = i;
        while (i < n && !blank(bytes[i])) {
            ++i;
        }
        if (i > start) {
            // The words are views into the caller's buffer, so they hold only while that buffer is
            // neither changed nor freed.
            out.append(bytes.sliced(start, i - start));
        }
    }
    return out;
}

// Returns fewer bytes than asked for at the end of the file; XrefTable::read takes a short chunk
// as its sign to stop.
QByteArray readBytesAt(QFile& file, qint64 offset, qint64 count)
{
    if (!file.seek(offset)) {
        throw OperationError("seek failed");
    }
    return file.read(count);
}

// Whether bytes, past what QString::trimmed would take off (the Latin-1
// blanks), start with "xref".
bool startsWithXref(QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size() && QChar::isSpace(uchar(bytes[i]))) {
        ++i;
    }
    return bytes.sliced(i).startsWith("xref");
}

// Latin-1 gives one character per byte, so string positions are byte positions and append can turn
// a body back into the same bytes.
QString readAt(QFile& file, qint64 offset, qint64 count)
{
    if (!file.seek(offset)) {
        throw OperationError("seek failed");
    }
    return QString::fromLatin1(file.read(count));
}

struct XrefTable {
    // Looked up one number at a time; hashed, as a table of many thousand
    // entries fills them on every open.
    std::unordered_map<qint64, qint64> offsets;
    // Holds free entries as well as used ones, and so doubles as the record of which numbers a
    // newer section has already settled.
    std::unordered_map<qint64, qint64> generations;
    std::optional<qint64> size;
    std::optional<qint64> root;
    std::optional<qint64> info;
    // Where the newest section starts; append writes it as /Prev so that the old tables stay
    // reachable.
    qint64 startXref = 0;

    // Gives nothing for a file it does not handle and throws BadTable for a malformed table; both
    // mean that no repair is made.
    static std::optional<XrefTable> read(QFile& file)
    {
        const qint64 length = file.size();
        const qint64 from = std::max<qint64>(0, length - tailBytes);
        const QString tail = readAt(file, from, length - from);
        // Each incremental update adds its own startxref, so the last one leads to the newest
        // section.
        const qsizetype at = tail.lastIndexOf(QLatin1String("startxref"));
        if (at < 0) {
            return std::nullopt;
        }
        static const QRegularExpression digits(QStringLiteral("\\d+"));
        const auto first = digits.match(tail, at + 9);
        if (!first.hasMatch()) {
            return std::nullopt;
        }
        XrefTable table;
        table.startXref = toInteger(first.captured());
        QSet<qint64> visited;
        std::optional<qint64> next = table.startXref;
        // A /Prev that leads back to a section already read ends the chain instead of looping
        // forever.
        while (next && !visited.contains(*next)) {
            visited.insert(*next);
            const qint64 offset = *next;
            next.reset();
            // Read and split as bytes: a table of many thousand entries made
            // as many strings held up every open.
            QByteArray text;
            qsizetype trailer = -1;
            qint64 readSoFar = 0;
            while (true) {
                const QByteArray chunk = readBytesAt(file, offset + readSoFar, sectionChunk);
                // The word may straddle the chunks.
                const qsizetype from = std::max<qsizetype>(0, text.size() - 6);
                text += chunk;
                readSoFar += chunk.size();
                // "trailer" has seven letters, so at most six of them can lie at the end of the
                // earlier text; the search restarts just there and does not scan the whole text
                // again.
                trailer = text.indexOf("trailer", from);
                if (trailer >= 0 || chunk.size() < sectionChunk || readSoFar >= sectionLimit) {
                    break;
                }
            }
            // A cross-reference stream begins with an object header instead of the word xref, so
            // such files are turned away here.
            if (!startsWithXref(text) || trailer < 0) {
                return std::nullopt;
            }
            // The pieces point into text, which must stay unchanged until the entries have been
            // read.
            const QList<QByteArrayView> pieces = words(QByteArrayView(text).first(trailer));
            // Piece 0 is the word xref itself.
            qsizetype i = 1;
            auto piece = [&]() -> QByteArrayView {
                if (i >= pieces.size()) {
                    // A subsection that promises more entries than the table holds ends here
                    // instead of reading past the list.
                    throw BadTable();
                }
                return pieces.at(i++);
            };
            while (i < pieces.size()) {
                const qint64 firstObject = toInteger(piece());
                const qint64 count = toInteger(piece());
                // The count comes from the file and may be absurd; the number of pieces caps what
                // is reserved.
                table.generations.reserve(table.generations.size() + size_t(std::min<qint64>(count, pieces.size())));
                // A subsection headed "3 2" is followed by three words each for objects 3 and 4.
                for (qint64 k = 0; k < count; ++k) {
                    const qint64 objectOffset = toInteger(piece());
                    const qint64 generation = toInteger(piece());
                    const QByteArrayView kind = piece();
                    const qint64 number = firstObject + k;
                    // Every number with an offset has a generation too.
                    if (!table.generations.try_emplace(number, generation).second) {
                        // Sections come newest first, so the first entry for a number wins. As
                        // free entries are recorded too, an object freed by a later update is not
                        // brought back by an older table.
                        continue;
                    }
                    if (kind == "n") {
                        table.offsets[number] = objectOffset;
                    }
                }
            }
            const QString window = QString::fromLatin1(text.mid(trailer, 4096));
            // Encrypted files are refused, and so are hybrid ones, whose cross-reference stream
            // holds entries this reader would miss. The trailer is searched as text, not parsed.
            if (window.contains(QLatin1String("/Encrypt")) || window.contains(QLatin1String("/XRefStm"))) {
                return std::nullopt;
            }
            auto field = [&](const char* pattern) -> std::optional<qint64> {
                const QRegularExpression re(QString::fromLatin1(pattern));
                const auto m = re.match(window);
                if (!m.hasMatch()) {
                    return std::nullopt;
                }
                return toInteger(m.captured(1));
            };
            // The newest section that names a value decides it; older trailers only fill in what
            // is still absent.
            if (!table.size) {
                table.size = field("/Size\\s+(\\d+)");
            }
            if (!table.root) {
                table.root = field("/Root\\s+(\\d+)");
            }
            if (!table.info) {
                table.info = field("/Info\\s+(\\d+)");
            }
            next = field("/Prev\\s+(\\d+)");
        }
        if (!table.size || !table.root) {
            return std::nullopt;
        }
        return table;
    }

    // Returns the text between "obj" and the next "endobj", or nothing if the object is free, is
    // not where the table says or does not end within the largest window.
    std::optional<QString> body(QFile& file, qint64 number) const
    {
        const auto found = offsets.find(number);
        if (found == offsets.end()) {
            return std::nullopt;
        }
        static const QRegularExpression head(QStringLiteral("^\\s*(\\d+)\\s+\\d+\\s+obj"));
        for (qint64 window = firstBodyWindow; window <= lastBodyWindow; window *= 8) {
            const QString text = readAt(file, found->second, window);
            const auto m = head.match(text);
            // The header at the offset must carry the number asked for; otherwise the table does
            // not fit the file and the text belongs to something else.
            if (!m.hasMatch() || m.captured(1) != QString::number(number)) {
                return std::nullopt;
            }
            const qsizetype end = text.indexOf(QLatin1String("endobj"), m.capturedEnd());
            if (end >= 0) {
                return text.mid(m.capturedEnd(), end - m.capturedEnd());
            }
            if (text.size() < window) {
                return std::nullopt; // reached the end of the file
            }
        }
        return std::nullopt;
    }
};

using Updates = std::vector<std::pair<qint64, QString>>;

// The object numbers of the references "N G R" in text, left to right, as
// a global match of (\d+)\s+\d+\s+R finds them (ASCII digits and blanks):
// a scan, since a root of many thousand kids made as many matches.
std::vector<qint64> referencedNumbers(QStringView text)
{
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    const auto blank = [](QChar c) {
        return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
    };
    std::vector<qint64> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (!digit(text[i])) {
            ++i;
            continue;
        }
        // A match can only start where a run of digits does: one starting
        // inside it sees the same rest.
        const qsizetype number = i;
        while (i < n && digit(text[i])) {
            ++i;
        }
        const qsizetype numberEnd = i;
        qsizetype j = i;
        const auto skipBlanks = [&] {
            const qsizetype start = j;
            while (j < n && blank(text[j])) {
                ++j;
            }
            return j > start;
        };
        if (!skipBlanks() || j >= n || !digit(text[j])) {
            // Scanning goes on right after the first number, so the second can begin a match of
            // its own: "7 3 0 R" fails at 7 and then yields 3.
            continue;
        }
        while (j < n && digit(text[j])) {
            ++j;
        }
        if (!skipBlanks() || j >= n || text[j] != QLatin1Char('R')) {
            continue;
        }
        out.push_back(toInteger(text.sliced(number, numberEnd - number).toString()));
        i = j + 1;
    }
    return out;
}

// Walks the tree depth first and returns the new text of each node whose array was indirect. An
// empty list means there is nothing to mend; nothing at all means that the walk had to be given
// up.
std::optional<Updates> inlineUpdates(QFile& file, const XrefTable& table)
{
    static const QRegularExpression isPages(QStringLiteral("/Type\\s*/Pages(?![A-Za-z])"));
    static const QRegularExpression kidsRef(QStringLiteral("/Kids\\s+(\\d+)\\s+\\d+\\s+R"));
    static const QRegularExpression countOf(QStringLiteral("/Count\\s+(\\d+)"));
    static const QRegularExpression pagesRef(QStringLiteral("/Pages\\s+(\\d+)\\s+\\d+\\s+R"));

    const auto catalogue = table.body(file, *table.root);
    if (!catalogue) {
        return std::nullopt;
    }
    const auto pages = pagesRef.match(*catalogue);
    if (!pages.hasMatch()) {
        return std::nullopt;
    }
    Updates updates;
    std::vector<qint64> stack{toInteger(pages.captured(1))};
    QSet<qint64> visited;
    while (!stack.empty()) {
        const qint64 number = stack.back();
        stack.pop_back();
        // A number seen before is skipped, which ends loops in the tree and keeps each object to
        // one update. Past the node limit the rest of the stack is emptied without reading it.
        if (visited.contains(number) || visited.size() > maxNodes) {
            continue;
        }
        visited.insert(number);
        const auto node = table.body(file, number);
        // Leaf pages stop here, since their type is /Page without the s.
        if (!node || !isPages.match(*node).hasMatch()) {
            continue;
        }
        QString newBody = *node;
        QString kids;
        const auto indirect = kidsRef.match(*node);
        if (indirect.hasMatch()) {
            const auto array = table.body(file, toInteger(indirect.captured(1)));
            if (!array) {
                // A node whose array cannot be found stops the whole repair, so no copy is written
                // with only some of its nodes mended.
                return std::nullopt;
            }
            const QString trimmed = array->trimmed();
            if (!trimmed.startsWith(QLatin1Char('['))) {
                return std::nullopt;
            }
            // Only the reference is replaced; the rest of the node keeps its text. "/Kids 9 0 R"
            // becomes "/Kids [3 0 R 5 0 R]" when object 9 holds that array.
            newBody.replace(indirect.capturedStart(), indirect.capturedLength(), QStringLiteral("/Kids ") + trimmed);
            updates.emplace_back(number, newBody);
            kids = trimmed;
        } else {
            const qsizetype key = node->indexOf(QLatin1String("/Kids"));
            const qsizetype open = key < 0 ? -1 : node->indexOf(QLatin1Char('['), key);
            const qsizetype close = open < 0 ? -1 : node->indexOf(QLatin1Char(']'), open);
            if (close < 0) {
                continue;
            }
            kids = node->mid(open, close - open + 1);
        }
        const std::vector<qint64> children = referencedNumbers(kids);
        const auto count = countOf.match(newBody);
        // /Count gives the pages below a node. If it equals the number of kids, they are taken to
        // be pages and are not read: 12 kids with /Count 12 are skipped, 3 kids with /Count 12 are
        // visited. This spares one read per page in a flat tree.
        if (!count.hasMatch() || toInteger(count.captured(1)) != qint64(children.size())) {
            stack.insert(stack.end(), children.begin(), children.end());
        }
    }
    return updates;
}

// Expects target to be a copy of exactly start bytes, because the offsets in the new table are
// counted from start and not asked of the file.
void append(const QString& target, const XrefTable& table, const Updates& updates, qint64 start)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        throw OperationError("cannot append");
    }
    qint64 position = start;
    auto write = [&](const QString& text) {
        const QByteArray bytes = text.toLatin1();
        if (out.write(bytes) != bytes.size()) {
            throw OperationError("write failed");
        }
        position += bytes.size();
    };
    auto generationOf = [&](qint64 number) {
        const auto g = table.generations.find(number);
        return g == table.generations.end() ? 0 : g->second;
    };
    // Keeps the first object off the source's last line, which may lack a line end.
    write(QStringLiteral("\n"));
    std::map<qint64, qint64> newOffsets;
    for (const auto& [number, body] : updates) {
        newOffsets[number] = position;
        // The body is joined with + after the arg calls, so a percent sign and digit inside it are
        // not taken for a placeholder.
        write(QStringLiteral("%1 %2 obj\n").arg(number).arg(generationOf(number)) + body
              + QStringLiteral("\nendobj\n"));
    }
    const qint64 xref = position;
    write(QStringLiteral("xref\n"));
    for (const auto& [number, offset] : newOffsets) {
        // Each object gets a subsection of its own, and each entry is exactly 20 bytes long, as
        // the format demands. Object 12 at offset 34567 gives "12 1" and then "0000034567 00000 n
        // ".
        write(QStringLiteral("%1 1\n%2 %3 n \n")
                  .arg(number)
                  .arg(offset, 10, 10, QLatin1Char('0'))
                  .arg(generationOf(number), 5, 10, QLatin1Char('0')));
    }
    // /Size can stay as it was, since the update replaces existing objects and adds no new
    // numbers.
    QString trailer = QStringLiteral("trailer\n<< /Size %1 /Root %2 0 R /Prev %3").arg(*table.size).arg(*table.root).arg(table.startXref);
    if (table.info) {
        trailer += QStringLiteral(" /Info %1 0 R").arg(*table.info);
    }
    // QString::arg has no escape for percent signs, so both of them reach the file as the %%EOF
    // marker.
    trailer += QStringLiteral(" >>\nstartxref\n%1\n%%EOF\n").arg(xref);
    write(trailer);
    out.close();
}

} // namespace

bool PdfPageTree::inlineKids(const QString& source, const QString& target)
{
    try {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            return false;
        }
        const auto table = XrefTable::read(in);
        if (!table) {
            return false;
        }
        const auto updates = inlineUpdates(in, *table);
        // Without a node to mend the result is false and no target is made.
        if (!updates || updates->empty()) {
            return false;
        }
        // The length of the source is where the appended part will begin in the copy.
        const qint64 length = in.size();
        in.close();
        QDir().mkpath(QFileInfo(target).absolutePath());
        (void)QFile::remove(target); // a target that stays makes the copy below fail
        if (!copyAsNewFile(source, target)) {
            return false;
        }
        append(target, *table, *updates, length);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace orvel
