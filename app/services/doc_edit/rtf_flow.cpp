#include "services/doc_edit/rtf_flow.h"

#include "services/office/doc_edit_exception.h"
#include "services/doc_edit/text_edit.h"
#include "services/office/rtf_reader.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace orvel {

namespace {

struct Span : TextSeg {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::optional<double> size;
    std::optional<std::uint32_t> color;
};

struct Orig {
    int index = 0;
    QList<Span> spans;
    bool centered = false;
    bool rtl = false;
    int table = -1;
    EditableParagraph model;
    RtfParagraphSource source; // of each unit of model.text, and its end
};

using Cell = QList<int>;
using Row = QList<Cell>;

struct Structure {
    QList<Orig> origs;
    QList<QList<Row>> tables;
    bool truncated = false;
    bool sourcesKnown = false; // every paragraph's text has its sources
};

// Kind read from all-bold paragraphs by their largest size, and written size.
std::optional<double> writtenSize(ParaStyle style)
{
    switch (style) {
    case ParaStyle::title:
        return 28;
    case ParaStyle::heading1:
        return 20;
    case ParaStyle::heading2:
        return 16;
    case ParaStyle::body:
        break;
    }
    return std::nullopt;
}

template <typename Get>
std::optional<bool> allOf(const QList<Span>& spans, Get get)
{
    if (spans.isEmpty()) {
        return false;
    }
    const bool first = get(spans.first());
    for (const Span& span : spans) {
        if (get(span) != first) {
            return std::nullopt;
        }
    }
    return first;
}

EditableParagraph modelOf(const Orig& orig)
{
    EditableParagraph model;
    model.index = orig.index;
    model.bold = allOf(orig.spans, [](const Span& s) { return s.bold; });
    model.italic = allOf(orig.spans, [](const Span& s) { return s.italic; });
    model.underline = allOf(orig.spans, [](const Span& s) { return s.underline; });
    double largest = 0;
    for (const Span& span : orig.spans) {
        model.text += span.text;
        if (span.size) {
            largest = std::max(largest, *span.size);
        }
    }
    model.style = ParaStyle::body;
    if (model.bold == true && orig.table < 0) {
        model.style = largest >= 26 ? ParaStyle::title
                      : largest >= 19 ? ParaStyle::heading1
                      : largest >= 15 ? ParaStyle::heading2
                                      : ParaStyle::body;
    }
    model.align = orig.centered ? ParaAlign::center : ParaAlign::start;
    model.rtl = orig.rtl;
    model.inTable = orig.table >= 0;
    if (!model.text.isEmpty()) {
        ParagraphChanges changes;
        changes.runs = QList<TextRun>();
        for (const Span& span : orig.spans) {
            changes.runs->append(TextRun{int(span.text.size()), span.bold, span.italic, span.underline});
        }
        model = model.copyWith(changes);
    }
    return model;
}

void addParagraph(Structure& structure, const FlowParagraph& paragraph, int table)
{
    Orig orig;
    orig.index = int(structure.origs.size());
    for (const FlowSpan& flowSpan : paragraph.spans) {
        Span span;
        span.text = flowSpan.text;
        span.text.replace(u'\n', QChar(0x000B));
        span.bold = flowSpan.bold;
        span.italic = flowSpan.italic;
        span.underline = flowSpan.underline;
        span.size = flowSpan.size;
        orig.spans.append(span);
    }
    orig.centered = paragraph.centered;
    orig.rtl = paragraph.rightToLeft.value_or(false);
    orig.table = table;
    orig.model = modelOf(orig);
    structure.origs.append(orig);
}

Structure readStructure(const QByteArray& bytes)
{
    FlowDocument document;
    QList<RtfParagraphSource> sources;
    try {
        document = parseRtf(bytes, &sources);
    } catch (const OrvelError& error) {
        throw DocEditException(DocEditCode::corrupt, error.message());
    } catch (const std::exception& error) {
        throw DocEditException(DocEditCode::corrupt, QString::fromUtf8(error.what()));
    }
    Structure structure;
    structure.truncated = document.truncated;
    for (const FlowBlock& block : document.blocks) {
        if (const auto* paragraph = std::get_if<FlowParagraph>(&block)) {
            addParagraph(structure, *paragraph, -1);
        } else if (const auto* table = std::get_if<FlowTable>(&block)) {
            const int number = int(structure.tables.size());
            QList<Row> rows;
            for (const auto& flowRow : table->rows) {
                Row row;
                for (const FlowTableCell& flowCell : flowRow) {
                    Cell cell;
                    for (const FlowParagraph& cellParagraph : flowCell.paragraphs) {
                        cell.append(int(structure.origs.size()));
                        addParagraph(structure, cellParagraph, number);
                    }
                    row.append(cell);
                }
                rows.append(row);
            }
            structure.tables.append(rows);
        }
        // Pictures are not part of the edit model.
    }
    // The sources must be those of the very text the model holds, paragraph
    // by paragraph: a patch written by a wrong mapping lands in another
    // paragraph.
    structure.sourcesKnown = sources.size() == structure.origs.size();
    for (qsizetype k = 0; structure.sourcesKnown && k < sources.size(); ++k) {
        Orig& orig = structure.origs[k];
        QString recorded = sources[k].text;
        recorded.replace(u'\n', QChar(0x000B));
        structure.sourcesKnown = sources[k].chars.size() == orig.model.text.size() && recorded == orig.model.text;
        orig.source = std::move(sources[k]);
    }
    return structure;
}

// Text for insertion where fallback characters follow each \uN.
QByteArray patchText(const QString& text, int fallback)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\n') {
            out += "\\par ";
        } else if (u == 0x09) {
            out += "\\tab ";
        } else if (u == 0x0B) {
            out += "\\line ";
        } else if (u < 0x20) {
            // other controls are not text
        } else if (u <= 0x7E) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(qint16(u));
            out += fallback > 0 ? QByteArray(fallback, '?') : QByteArray(" ");
        }
    }
    return out;
}

// Whether the bytes before at end in a control word, which text starting
// with a letter, digit, hyphen or space would run into.
bool endsInControlWord(const QByteArray& bytes, qsizetype at)
{
    qsizetype k = at;
    while (k > 0 && (std::isalnum(static_cast<unsigned char>(bytes[k - 1])) || bytes[k - 1] == '-')) {
        --k;
    }
    if (k == at || k == 0 || bytes[k - 1] != '\\') {
        return false;
    }
    return std::isalpha(static_cast<unsigned char>(bytes[k]));
}

// The '{' of the group that holds position at, -1 at the top level or when
// it lies before floor; escaped braces are text.
qsizetype openingBrace(const QByteArray& bytes, qsizetype at, qsizetype floor)
{
    int depth = 0;
    for (qsizetype k = at - 1; k >= floor; --k) {
        const char c = bytes[k];
        if ((c != '{' && c != '}') || (k > 0 && bytes[k - 1] == '\\' && !(k > 1 && bytes[k - 2] == '\\'))) {
            continue;
        }
        if (c == '}') {
            ++depth;
        } else if (depth == 0) {
            return k;
        } else {
            --depth;
        }
    }
    return -1;
}

// The position after the '}' that closes the group opened at open.
qsizetype afterGroup(const QByteArray& bytes, qsizetype open)
{
    int depth = 0;
    for (qsizetype k = open; k < bytes.size(); ++k) {
        const char c = bytes[k];
        if (c == '\\') {
            ++k; // an escaped brace or backslash, or the first letter of a word
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return k + 1;
        }
    }
    return -1;
}

// Where text typed right after the character ending at at goes: after the
// field whose result holds that character, when one does, so that a reader
// updating the field does not take the text with the old result. Fields
// are looked for only so far back, so that typing in a large file stays
// quick.
qsizetype outsideFieldResult(const QByteArray& bytes, qsizetype at)
{
    const qsizetype floor = std::max<qsizetype>(0, at - 65536);
    qsizetype open = at;
    for (int level = 0; level < 64; ++level) {
        open = openingBrace(bytes, open, floor);
        if (open < 0) {
            break;
        }
        if (bytes.mid(open, 7) == "{\\field"
            && !std::isalpha(static_cast<unsigned char>(bytes.at(std::min(open + 7, bytes.size() - 1))))) {
            const qsizetype after = afterGroup(bytes, open);
            return after > 0 ? after : at;
        }
    }
    return at;
}

// The alignment word the writer uses for align in a paragraph of direction rtl.
QByteArray alignWord(ParaAlign align, bool rtl)
{
    switch (align) {
    case ParaAlign::start:
        return rtl ? "\\qr" : "\\ql";
    case ParaAlign::center:
        return "\\qc";
    case ParaAlign::end:
        return rtl ? "\\ql" : "\\qr";
    case ParaAlign::justify:
        break;
    }
    return "\\qj";
}

// Text patched in where the \uc in force is not known.
QByteArray groupedText(const QString& text)
{
    const QByteArray plain = patchText(text, 1);
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x7F; });
    return ascii ? plain : "{\\uc1 " + plain + "}";
}

// A paragraph added in the editor, as a group placed next to its neighbour:
// it starts from the neighbour's paragraph and character properties and
// sets only what the editor chose; its character properties end with the
// group and an alignment of its own is followed by the neighbour's again, so
// the paragraphs after it read as before. None for a colour, which would
// need the colour table, and for an alignment next to a right-to-left
// paragraph that states none.
// In a table cell (inCell) the group ends with ending, \par or the cell's
// own \cell, and the alignment of what follows is the table's own affair.
std::optional<QByteArray> addedParagraph(const EditableParagraph& p, const QByteArray& bytes, const Orig& neighbour,
                                         bool inCell = false, const QByteArray& ending = "\\par")
{
    if (p.colorArgb) {
        return std::nullopt;
    }
    const RtfParagraphSource& source = neighbour.source;
    QByteArray restore;
    if (p.align != neighbour.model.align && neighbour.table < 0) {
        if (source.alignStart < 0 && neighbour.rtl) {
            return std::nullopt;
        }
        restore = (source.alignStart >= 0 ? bytes.mid(source.alignStart, source.alignEnd - source.alignStart)
                                          : QByteArray("\\ql"))
                  + ' ';
    }
    // The neighbour's paragraph properties (list, style, outline level,
    // table) and character properties stay with it: a paragraph added in
    // the editor is plain, with what it shows.
    QByteArray out = inCell ? "{\\pard\\plain\\intbl\\uc1" : "{\\pard\\plain\\uc1";
    // \\plain sets the document's default font: the neighbour's is taken
    // back, and a body neighbour's size for a body paragraph.
    if (source.font >= 0) {
        out += "\\f" + QByteArray::number(source.font);
    }
    if (p.style == ParaStyle::body && neighbour.model.style == ParaStyle::body && !neighbour.spans.isEmpty()
        && neighbour.spans.last().size) {
        out += "\\fs" + QByteArray::number(std::lround(*neighbour.spans.last().size * 2));
    }
    if (p.rtl) {
        out += "\\rtlpar";
    }
    if (p.rtl || p.align != ParaAlign::start) {
        out += alignWord(p.align, p.rtl);
    }
    if (p.style != ParaStyle::body) {
        out += "\\b\\fs" + QByteArray::number(std::lround(*writtenSize(p.style) * 2));
    } else if (p.bold) {
        out += *p.bold ? "\\b" : "\\b0";
    }
    if (p.italic) {
        out += *p.italic ? "\\i" : "\\i0";
    }
    if (p.underline) {
        out += *p.underline ? "\\ul" : "\\ulnone";
    }
    if (p.runs.isEmpty()) {
        out += ' ' + patchText(p.text, 1);
    } else {
        // Runs whose marks differ from the paragraph's, each in its group.
        out += ' ';
        int at = 0;
        for (const TextRun& run : p.runs) {
            QByteArray words;
            if (run.bold && run.bold != p.bold) {
                words += *run.bold ? "\\b" : "\\b0";
            }
            if (run.italic && run.italic != p.italic) {
                words += *run.italic ? "\\i" : "\\i0";
            }
            if (run.underline && run.underline != p.underline) {
                words += *run.underline ? "\\ul" : "\\ulnone";
            }
            const QByteArray text = patchText(p.text.mid(at, run.length), 1);
            out += words.isEmpty() ? text : '{' + words + ' ' + text + '}';
            at += run.length;
        }
    }
    out += ending + '}' + restore;
    return out;
}

// Changes are patched into the bytes as they stand, so pictures, headers,
// notes, fields and every word the model does not know stay as written:
// new text takes the place of the characters it replaces, inside whatever
// groups surround them; a removed paragraph loses its characters and its
// \par; an added one is a group after its neighbour's \par (in a table, in
// its cell or after the table's last \row); an alignment change rewrites the
// word in force or sets one before the paragraph's end. None when the change
// needs more than that (styles, emphasis, colours, a paragraph added before
// a table that opens the document).
std::optional<QByteArray> patchedRtf(const QByteArray& bytes, const Structure& structure,
                                     const QList<EditableParagraph>& paragraphs)
{
    if (!structure.sourcesKnown || structure.truncated) {
        return std::nullopt;
    }
    const QList<Orig>& origs = structure.origs;
    struct Patch {
        qsizetype start;
        qsizetype end;
        QByteArray text;
    };
    QList<Patch> patches;
    auto cut = [&patches](qsizetype start, qsizetype end) { patches.append(Patch{start, end, {}}); };
    auto insert = [&patches](qsizetype at, QByteArray text) { patches.append(Patch{at, at, std::move(text)}); };

    // The paragraphs kept, in their order, and the alignment asked of them.
    QList<bool> kept(origs.size(), false);
    QHash<int, QByteArray> alignOf;
    int last = -1;
    for (const EditableParagraph& paragraph : paragraphs) {
        if (paragraph.index < 0) {
            continue;
        }
        if (paragraph.index <= last || paragraph.index >= origs.size()) {
            return std::nullopt;
        }
        last = paragraph.index;
        kept[last] = true;
        const Orig& orig = origs[last];
        // Only text and alignment may differ, the runs carried over the new
        // text as the patch places it.
        ParagraphChanges text;
        text.text = paragraph.text;
        EditableParagraph same = orig.model.copyWith(text);
        same.align = paragraph.align;
        if (!(same == paragraph)) {
            return std::nullopt;
        }
        if (paragraph.align != orig.model.align) {
            if (paragraph.text.contains(u'\n')) {
                return std::nullopt; // a split would leave the first part as it was
            }
            alignOf.insert(last, alignWord(paragraph.align, orig.rtl));
        }
    }
    auto endOf = [](const RtfParagraphSource& source) {
        return source.foldedEnds.isEmpty() ? source.endEnd : source.foldedEnds.last().second;
    };
    for (qsizetype k = 0; k < origs.size(); ++k) {
        if (kept[k]) {
            continue;
        }
        // The paragraph's break goes with its text; what else it held (a
        // picture, a bookmark, its properties) joins the next paragraph.
        const RtfParagraphSource& source = origs[k].source;
        if (origs[k].table >= 0 || (source.endStart >= 0 && !source.endsWithPar)) {
            return std::nullopt;
        }
        for (const RtfCharSource& c : source.chars) {
            cut(c.start, c.end);
        }
        if (source.endStart >= 0) {
            cut(source.endStart, source.endEnd);
        }
        for (const auto& [start, end] : source.foldedEnds) {
            cut(start, end);
        }
    }

    // A paragraph added after the table paragraph previous: before the
    // next paragraph of its cell, at the end of its cell when the working
    // list goes on in the same table, else after the table's last \row.
    // Every other byte of the table stays.
    const auto addedNearTable = [&](qsizetype w, int previous) {
        const Orig& orig = origs[previous];
        const RtfParagraphSource& source = orig.source;
        const auto next = std::find_if(paragraphs.cbegin() + w, paragraphs.cend(),
                                       [](const EditableParagraph& p) { return p.index >= 0; });
        const bool nextInTable = next != paragraphs.cend() && origs[next->index].table == orig.table;
        if (source.endStart < 0 || bytes.contains("\\nestcell")) {
            return false; // a nested table's paragraphs need their depth
        }
        if (nextInTable && source.endsWithPar) {
            const std::optional<QByteArray> added = addedParagraph(paragraphs[w], bytes, orig, true);
            if (added) {
                insert(endOf(source), *added);
            }
            return added.has_value();
        }
        if (nextInTable) {
            // The last paragraph of its cell: it ends with \par now, and the
            // last paragraph added after it ends the cell, inside its group.
            const QByteArray end = bytes.mid(source.endStart, source.endEnd - source.endStart);
            if (!end.startsWith("\\cell") || (end.size() > 5 && std::isalpha(static_cast<unsigned char>(end[5])))) {
                return false;
            }
            const bool first = paragraphs[w - 1].index >= 0;
            const bool last = w + 1 == paragraphs.size() || paragraphs[w + 1].index >= 0;
            const std::optional<QByteArray> added =
                addedParagraph(paragraphs[w], bytes, orig, true, last ? QByteArray("\\cell") : QByteArray("\\par"));
            if (!added) {
                return false;
            }
            if (first) {
                patches.append(Patch{source.endStart, source.endEnd, "\\par"});
            }
            insert(source.endEnd, *added);
            return true;
        }
        // After the table: past the \row that ends its last row, and past
        // the groups that \row closes, opened since the last cell.
        int lastOfTable = previous;
        while (lastOfTable + 1 < origs.size() && origs[lastOfTable + 1].table == orig.table) {
            ++lastOfTable;
        }
        const RtfParagraphSource& lastCell = origs[lastOfTable].source;
        if (lastCell.endEnd < 0) {
            return false;
        }
        int depth = 0;
        qsizetype at = -1;
        for (qsizetype k = lastCell.endEnd; k < bytes.size() && at < 0; ++k) {
            const char c = bytes[k];
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                --depth;
            } else if (c == '\\' && k + 1 < bytes.size()) {
                qsizetype e = k + 1;
                while (e < bytes.size() && std::isalpha(static_cast<unsigned char>(bytes[e]))) {
                    ++e;
                }
                const QByteArrayView word = QByteArrayView(bytes).sliced(k + 1, e - k - 1);
                if (word == "row") {
                    at = e < bytes.size() && bytes[e] == ' ' ? e + 1 : e;
                } else if (word == "cell") {
                    return false; // more of the table than was read
                }
                k = e == k + 1 ? k + 1 : e - 1;
            }
        }
        if (at < 0) {
            return false;
        }
        while (depth > 0 && at < bytes.size()
               && (bytes[at] == '}' || bytes[at] == ' ' || bytes[at] == '\r' || bytes[at] == '\n')) {
            if (bytes[at] == '}') {
                --depth;
            }
            ++at;
        }
        if (depth > 0) {
            return false;
        }
        const std::optional<QByteArray> added = addedParagraph(paragraphs[w], bytes, orig);
        if (added) {
            insert(at, *added);
        }
        return added.has_value();
    };

    QSet<qsizetype> rewritten; // alignment words already rewritten
    int previous = -1; // the existing paragraph last met in the working list
    for (qsizetype w = 0; w < paragraphs.size(); ++w) {
        const EditableParagraph& paragraph = paragraphs[w];
        if (paragraph.index < 0) {
            if (previous >= 0) {
                const RtfParagraphSource& source = origs[previous].source;
                if (origs[previous].table >= 0) {
                    if (!addedNearTable(w, previous)) {
                        return std::nullopt;
                    }
                    continue;
                }
                const std::optional<QByteArray> added = addedParagraph(paragraph, bytes, origs[previous]);
                if (!added || source.endStart < 0 || !source.endsWithPar) {
                    return std::nullopt;
                }
                insert(endOf(source), *added);
                continue;
            }
            // Before the first paragraph kept: in front of its first character.
            const auto next = std::find_if(paragraphs.cbegin() + w, paragraphs.cend(),
                                           [](const EditableParagraph& p) { return p.index >= 0; });
            if (next == paragraphs.cend() || origs[next->index].table >= 0) {
                return std::nullopt;
            }
            const RtfParagraphSource& source = origs[next->index].source;
            const qsizetype at = !source.chars.isEmpty() ? source.chars.first().start : source.endStart;
            const std::optional<QByteArray> added = addedParagraph(paragraph, bytes, origs[next->index]);
            if (at < 0 || !added) {
                return std::nullopt;
            }
            insert(at, *added);
            continue;
        }
        previous = paragraph.index;
        const Orig& orig = origs[paragraph.index];
        const RtfParagraphSource& source = orig.source;
        if (const auto word = alignOf.constFind(paragraph.index); word != alignOf.cend()) {
            // The word in force is rewritten when no paragraph that keeps
            // another alignment shares it; otherwise the paragraph gets its
            // own before its end, and the next one, which read the same
            // properties, gets its old word back.
            bool shared = false;
            for (qsizetype k = 0; source.alignStart >= 0 && k < origs.size(); ++k) {
                if (k != paragraph.index && kept[k] && origs[k].source.alignStart == source.alignStart
                    && alignOf.value(int(k)) != *word) {
                    shared = true;
                }
            }
            if (source.alignStart >= 0 && !shared) {
                if (!rewritten.contains(source.alignStart)) {
                    rewritten.insert(source.alignStart);
                    patches.append(Patch{source.alignStart, source.alignEnd, *word});
                }
            } else {
                if (source.endStart < 0) {
                    return std::nullopt;
                }
                insert(source.endStart, *word + ' ');
                const qsizetype n = paragraph.index + 1;
                if (n < origs.size() && !alignOf.contains(int(n))) {
                    const RtfParagraphSource& after = origs[n].source;
                    if (!kept[n]) {
                        return std::nullopt;
                    }
                    if (after.pardAt == source.pardAt && after.alignStart == source.alignStart) {
                        if (after.alignStart < 0 && origs[n].rtl) {
                            return std::nullopt; // no word says what it had
                        }
                        const QByteArray old = after.alignStart >= 0
                                                   ? bytes.mid(after.alignStart, after.alignEnd - after.alignStart)
                                                   : QByteArray("\\ql");
                        insert(source.endEnd, old + ' ');
                    }
                }
            }
        }
        if (paragraph.text == orig.model.text) {
            continue;
        }
        const QList<RtfCharSource>& sources = source.chars;
        if (sources.isEmpty()) {
            // An empty paragraph takes its text before the token ending it.
            if (source.endStart < 0) {
                return std::nullopt;
            }
            QByteArray text = groupedText(paragraph.text);
            if (endsInControlWord(bytes, source.endStart)) {
                text.prepend(' ');
            }
            insert(source.endStart, text);
            continue;
        }
        for (const TextEdit& edit : diffTextEdits(orig.model.text, paragraph.text)) {
            // Replacing text takes the place of the first character it
            // replaces; inserted text joins the character before it, as in
            // the other formats, and only at the very start the one after.
            const bool after = edit.length == 0 && edit.start > 0;
            const RtfCharSource& anchor = after ? sources[std::min<qsizetype>(edit.start, sources.size()) - 1]
                                                : sources[std::min<qsizetype>(edit.start, sources.size() - 1)];
            if (!edit.text.isEmpty()) {
                const qsizetype at = after ? outsideFieldResult(bytes, anchor.end) : anchor.start;
                QByteArray text = patchText(edit.text, anchor.fallback);
                if (endsInControlWord(bytes, at) && !text.isEmpty()
                    && (std::isalnum(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == ' ')) {
                    text.prepend(' ');
                }
                insert(at, text);
            }
            for (int i = edit.start; i < edit.start + edit.length && i < sources.size(); ++i) {
                cut(sources[i].start, sources[i].end);
            }
        }
    }
    std::stable_sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) {
        return a.start < b.start || (a.start == b.start && a.end == a.start && b.end != b.start);
    });
    QByteArray out;
    out.reserve(bytes.size() + 256);
    qsizetype cursor = 0;
    for (const Patch& patch : patches) {
        if (patch.start < cursor) {
            return std::nullopt; // overlapping sources: the model is not that simple
        }
        out += QByteArrayView(bytes).sliced(cursor, patch.start - cursor);
        out += patch.text;
        cursor = patch.end;
    }
    out += QByteArrayView(bytes).sliced(cursor);
    return out;
}

QString escaped(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += QLatin1Char('\\') + c;
        } else if (u == 0x09) {
            out += QStringLiteral("\\tab ");
        } else if (u == 0x0B) {
            out += QStringLiteral("\\line ");
        } else if (u == 0x0C) {
            out += QStringLiteral("\\page ");
        } else if (u < 0x20) {
            // other controls are not text
        } else if (u <= 0x7E) {
            out += c;
        } else {
            out += QStringLiteral("\\u") + QString::number(qint16(u)) + QLatin1Char('?');
        }
    }
    return out;
}

using Line = QList<Span>;

QList<Line> linesOf(const QList<Span>& spans)
{
    QList<Line> lines{Line{}};
    for (const Span& span : spans) {
        const QStringList pieces = span.text.split(u'\n');
        for (qsizetype k = 0; k < pieces.size(); ++k) {
            if (k > 0) {
                lines.append(Line{});
            }
            if (!pieces[k].isEmpty()) {
                Span piece = span;
                piece.text = pieces[k];
                lines.last().append(piece);
            }
        }
    }
    return lines;
}

class Writer {
public:
    Writer(const Structure& structure, const QHash<int, EditableParagraph>& byIndex)
        : _structure(structure), _byIndex(byIndex)
    {
    }

    QByteArray write(const QList<EditableParagraph>& paragraphs)
    {
        QSet<int> tablesWritten;
        for (const EditableParagraph& paragraph : paragraphs) {
            const Orig* orig = origOf(paragraph.index);
            if (!orig || orig->table < 0) {
                writeParagraph(paragraph);
            } else if (!tablesWritten.contains(orig->table)) {
                tablesWritten.insert(orig->table);
                writeTable(_structure.tables.at(orig->table));
            }
        }
        QString document = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}{\\colortbl;");
        for (const std::uint32_t color : _colors) {
            document += QStringLiteral("\\red%1\\green%2\\blue%3;")
                            .arg((color >> 16) & 0xFF)
                            .arg((color >> 8) & 0xFF)
                            .arg(color & 0xFF);
        }
        document += QStringLiteral("}\\viewkind4\\f0\\fs22\n") + _body + QLatin1Char('}');
        return document.toLatin1();
    }

private:
    const Orig* origOf(int index) const
    {
        return index >= 0 && index < _structure.origs.size() ? &_structure.origs[index] : nullptr;
    }

    QList<Span> resolve(const EditableParagraph& p) const
    {
        const Orig* orig = origOf(p.index);
        if (!orig) {
            QList<Span> spans;
            int at = 0;
            for (const TextRun& run : p.runsOrWhole()) {
                Span span;
                span.text = p.text.mid(at, run.length);
                span.bold = p.style == ParaStyle::body ? run.bold.value_or(false) : true;
                span.italic = run.italic.value_or(false);
                span.underline = run.underline.value_or(false);
                span.size = writtenSize(p.style);
                span.color = p.colorArgb;
                spans.append(span);
                at += run.length;
            }
            if (spans.isEmpty()) {
                Span span;
                span.bold = p.style != ParaStyle::body || p.bold.value_or(false);
                span.size = writtenSize(p.style);
                spans.append(span);
            }
            return spans;
        }
        QList<Span> spans = orig->spans;
        const EditableParagraph& model = orig->model;
        if (p.text != model.text) {
            if (spans.isEmpty()) {
                spans.append(Span{});
            }
            applyEditsToSegments(spans, diffTextEdits(model.text, p.text));
        }
        spans = marked(spans, p);
        if (p.style != model.style) {
            for (Span& span : spans) {
                span.size = writtenSize(p.style);
                span.bold = p.style != ParaStyle::body;
            }
        }
        for (Span& span : spans) {
            if (p.colorArgb) {
                span.color = p.colorArgb;
            }
        }
        return spans;
    }

    // The spans cut where the paragraph's runs change, each with the marks
    // its run gives (those it leaves open as the span had them).
    static QList<Span> marked(const QList<Span>& spans, const EditableParagraph& p)
    {
        const QList<TextRun> units = marksPerUnit(p.runsOrWhole());
        QList<Span> out;
        int at = 0;
        for (const Span& span : spans) {
            for (qsizetype k = 0; k < span.text.size(); ++k, ++at) {
                Span one = span;
                one.text = span.text.mid(k, 1);
                if (at < units.size()) {
                    one.bold = units[at].bold.value_or(span.bold);
                    one.italic = units[at].italic.value_or(span.italic);
                    one.underline = units[at].underline.value_or(span.underline);
                }
                Span* last = out.isEmpty() ? nullptr : &out.last();
                if (last && k > 0 && last->bold == one.bold && last->italic == one.italic
                    && last->underline == one.underline) {
                    last->text += one.text;
                } else {
                    out.append(one);
                }
            }
        }
        return out;
    }

    int colorIndex(std::uint32_t color)
    {
        qsizetype at = _colors.indexOf(color);
        if (at < 0) {
            _colors.append(color);
            at = _colors.size() - 1;
        }
        return int(at + 1);
    }

    QString render(const Line& line, ParaAlign align, bool rtl, bool intbl)
    {
        QString out = QStringLiteral("\\pard");
        if (intbl) {
            out += QStringLiteral("\\intbl");
        }
        if (rtl) {
            out += QStringLiteral("\\rtlpar");
        }
        switch (align) {
        case ParaAlign::start:
            out += rtl ? QStringLiteral("\\qr") : QString();
            break;
        case ParaAlign::center:
            out += QStringLiteral("\\qc");
            break;
        case ParaAlign::end:
            out += rtl ? QStringLiteral("\\ql") : QStringLiteral("\\qr");
            break;
        case ParaAlign::justify:
            out += QStringLiteral("\\qj");
            break;
        }
        out += QLatin1Char(' ');
        for (const Span& span : line) {
            if (span.text.isEmpty()) {
                continue;
            }
            QString words;
            if (span.bold) {
                words += QStringLiteral("\\b");
            }
            if (span.italic) {
                words += QStringLiteral("\\i");
            }
            if (span.underline) {
                words += QStringLiteral("\\ul");
            }
            if (span.size) {
                words += QStringLiteral("\\fs") + QString::number(std::lround(*span.size * 2));
            }
            if (span.color) {
                words += QStringLiteral("\\cf") + QString::number(colorIndex(*span.color));
            }
            out += words.isEmpty() ? escaped(span.text) : QLatin1Char('{') + words + QLatin1Char(' ') + escaped(span.text) + QLatin1Char('}');
        }
        return out;
    }

    void writeParagraph(const EditableParagraph& p)
    {
        for (const Line& line : linesOf(resolve(p))) {
            _body += render(line, p.align, p.rtl, false) + QStringLiteral("\\par\n");
        }
    }

    void writeTable(const QList<Row>& rows)
    {
        for (const Row& row : rows) {
            _body += QStringLiteral("\\trowd\\trgaph108");
            const qsizetype n = row.size();
            for (qsizetype j = 1; j <= n; ++j) {
                _body += QStringLiteral("\\cellx") + QString::number(std::lround(double(j) * 9000.0 / double(n)));
            }
            _body += QLatin1Char('\n');
            for (const Cell& cell : row) {
                QStringList lines;
                for (const int index : cell) {
                    const auto it = _byIndex.constFind(index);
                    if (it == _byIndex.cend()) {
                        continue;
                    }
                    for (const Line& line : linesOf(resolve(*it))) {
                        lines.append(render(line, it->align, it->rtl, true));
                    }
                }
                if (lines.isEmpty()) {
                    lines.append(QStringLiteral("\\pard\\intbl "));
                }
                _body += lines.join(QStringLiteral("\\par\n")) + QStringLiteral("\\cell\n");
            }
            _body += QStringLiteral("\\row\n");
        }
    }

    const Structure& _structure;
    const QHash<int, EditableParagraph>& _byIndex;
    QList<std::uint32_t> _colors;
    QString _body;
};

} // namespace

QList<EditableParagraph> rtfParagraphs(const QByteArray& bytes, bool* truncated)
{
    const Structure structure = readStructure(bytes);
    if (truncated) {
        *truncated = structure.truncated;
    }
    QList<EditableParagraph> paragraphs;
    paragraphs.reserve(structure.origs.size());
    for (const Orig& orig : structure.origs) {
        paragraphs.append(orig.model);
    }
    return paragraphs;
}

QByteArray rtfSave(const QByteArray& bytes, const QList<EditableParagraph>& paragraphs)
{
    const Structure structure = readStructure(bytes);
    if (auto patched = patchedRtf(bytes, structure, paragraphs)) {
        return *patched;
    }
    QHash<int, EditableParagraph> byIndex;
    for (const EditableParagraph& paragraph : paragraphs) {
        if (paragraph.index >= 0) {
            byIndex.insert(paragraph.index, paragraph);
        }
    }
    Writer writer(structure, byIndex);
    return writer.write(paragraphs);
}

SaveLosses rtfSaveLosses(const QByteArray& bytes, const QList<EditableParagraph>& paragraphs)
{
    const Structure structure = readStructure(bytes);
    SaveLosses losses;
    if (patchedRtf(bytes, structure, paragraphs)) {
        return losses;
    }
    losses.formatting = true;
    losses.tail = structure.truncated;
    // The destinations the new document has no place for, by their control
    // words; escaped backslashes and braces are no words.
    static const QHash<QByteArray, bool SaveLosses::*> kinds = {
        {"pict", &SaveLosses::pictures},     {"shppict", &SaveLosses::pictures}, {"shp", &SaveLosses::pictures},
        {"object", &SaveLosses::pictures},   {"header", &SaveLosses::headers},   {"headerl", &SaveLosses::headers},
        {"headerr", &SaveLosses::headers},   {"headerf", &SaveLosses::headers},  {"footer", &SaveLosses::footers},
        {"footerl", &SaveLosses::footers},   {"footerr", &SaveLosses::footers},  {"footerf", &SaveLosses::footers},
        {"field", &SaveLosses::fields},      {"footnote", &SaveLosses::notes},   {"annotation", &SaveLosses::notes},
        {"atnid", &SaveLosses::notes},       {"bkmkstart", &SaveLosses::bookmarks}};
    const qsizetype size = bytes.size();
    for (qsizetype k = 0; k + 1 < size; ++k) {
        if (bytes[k] != '\\') {
            continue;
        }
        qsizetype end = k + 1;
        while (end < size && std::isalpha(static_cast<unsigned char>(bytes[end]))) {
            ++end;
        }
        if (end == k + 1) {
            ++k; // a control symbol, such as an escaped backslash
            continue;
        }
        if (const auto kind = kinds.constFind(QByteArray::fromRawData(bytes.constData() + k + 1, end - k - 1));
            kind != kinds.cend()) {
            losses.*(*kind) = true;
        }
        k = end - 1;
    }
    return losses;
}

} // namespace orvel
