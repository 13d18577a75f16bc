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
    QList<RtfCharSource> sources; // of each unit of model.text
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
    QList<QList<RtfCharSource>> sources;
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
    structure.sourcesKnown = sources.size() == structure.origs.size();
    for (qsizetype k = 0; structure.sourcesKnown && k < sources.size(); ++k) {
        Orig& orig = structure.origs[k];
        structure.sourcesKnown = sources[k].size() == orig.model.text.size();
        orig.sources = std::move(sources[k]);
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

// Paragraphs whose text alone changed are patched into the bytes as they
// stand: each removed character's own bytes go and new text takes the place
// of the first, inside whatever groups surround it, so pictures, headers,
// notes, fields and every word the model does not know stay as written.
// None when anything else changed.
std::optional<QByteArray> patchedRtf(const QByteArray& bytes, const Structure& structure,
                                     const QList<EditableParagraph>& paragraphs)
{
    if (!structure.sourcesKnown || structure.truncated || paragraphs.size() != structure.origs.size()) {
        return std::nullopt;
    }
    struct Patch {
        qsizetype start;
        qsizetype end;
        QByteArray text;
    };
    QList<Patch> patches;
    for (qsizetype k = 0; k < paragraphs.size(); ++k) {
        const EditableParagraph& paragraph = paragraphs[k];
        const Orig& orig = structure.origs[k];
        EditableParagraph sameText = paragraph;
        sameText.text = orig.model.text;
        if (paragraph.index != orig.index || !(sameText == orig.model)) {
            return std::nullopt;
        }
        if (paragraph.text == orig.model.text) {
            continue;
        }
        const QList<RtfCharSource>& sources = orig.sources;
        if (sources.isEmpty()) {
            return std::nullopt; // no place to anchor new text
        }
        for (const TextEdit& edit : diffTextEdits(orig.model.text, paragraph.text)) {
            // Replacing text takes the place of the first character it
            // replaces; inserted text joins the character before it, as in
            // the other formats, and only at the very start the one after.
            const bool after = edit.length == 0 && edit.start > 0;
            const RtfCharSource& anchor = after ? sources[std::min<qsizetype>(edit.start, sources.size()) - 1]
                                                : sources[std::min<qsizetype>(edit.start, sources.size() - 1)];
            if (!edit.text.isEmpty()) {
                const qsizetype at = after ? anchor.end : anchor.start;
                QByteArray text = patchText(edit.text, anchor.fallback);
                if (endsInControlWord(bytes, at) && !text.isEmpty()
                    && (std::isalnum(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == ' ')) {
                    text.prepend(' ');
                }
                patches.append(Patch{at, at, text});
            }
            for (int i = edit.start; i < edit.start + edit.length && i < sources.size(); ++i) {
                patches.append(Patch{sources[i].start, sources[i].end, {}});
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
            Span span;
            span.text = p.text;
            span.bold = p.style == ParaStyle::body ? p.bold.value_or(false) : true;
            span.italic = p.italic.value_or(false);
            span.underline = p.underline.value_or(false);
            span.size = writtenSize(p.style);
            span.color = p.colorArgb;
            return {span};
        }
        QList<Span> spans = orig->spans;
        const EditableParagraph& model = orig->model;
        if (p.text != model.text) {
            if (spans.isEmpty()) {
                spans.append(Span{});
            }
            applyEditsToSegments(spans, diffTextEdits(model.text, p.text));
        }
        if (p.style != model.style) {
            for (Span& span : spans) {
                span.size = writtenSize(p.style);
                span.bold = p.style != ParaStyle::body;
            }
        }
        for (Span& span : spans) {
            if (p.bold && p.bold != model.bold) {
                span.bold = *p.bold;
            }
            if (p.italic && p.italic != model.italic) {
                span.italic = *p.italic;
            }
            if (p.underline && p.underline != model.underline) {
                span.underline = *p.underline;
            }
            if (p.colorArgb) {
                span.color = p.colorArgb;
            }
        }
        return spans;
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

} // namespace orvel
