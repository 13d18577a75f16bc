/*
 * Reads the paragraphs of an ODT package into editable models and writes an edited working list
 * back into the same package. Both entry points build a Ctx, which parses content.xml and
 * styles.xml, indexes their styles and collects the paragraphs in document order; that order is
 * the only link between a model and its element, so saving has to start from the bytes that were
 * read. On saving, each changed paragraph first gets its new text, then marks on single stretches,
 * then a paragraph style. Formatting is written as new automatic styles derived from the existing
 * ones, so a style that other paragraphs share is not altered. The nodes held in the paragraphs,
 * segments and style tables point into the documents the Ctx owns and are valid only while it
 * lives.
 */
#include "services/doc_edit/odt_flow.h"

#include "services/office/doc_edit_exception.h"
#include "services/office/edit_package.h"
#include "services/doc_edit/flow_markup.h"
#include "services/office/xml_util.h"
#include "services/doc_edit/text_edit.h"
#include "services/office/flow_document.h"
#include "services/office/xml_walk.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <memory>
#include <string>

namespace orvel {

namespace {

// Bounds the recursion of walk and gather: a document nested deeper ends in a corrupt error and
// not in an exhausted stack.
constexpr int maxDepth = 512;
// Name of a temporary element that stands where a paragraph, list or text segment is to be cut. It
// has no meaning in ODF, so whoever places one must see to it that it is used up before the part
// is written.
constexpr const char* splitMarker = "orvel-split";

using Props = QList<std::pair<std::string, std::string>>;

std::pair<std::string, std::string> prop(std::string name, std::string value)
{
    return {std::move(name), std::move(value)};
}

// Compares the prefix as it is written in the document, not the namespace it is bound to.
bool is(const pugi::xml_node& node, std::string_view prefix, std::string_view local)
{
    return node.type() == pugi::node_element && prefixOf(node.name()) == prefix && localNameOf(node.name()) == local;
}

std::string_view localOf(const pugi::xml_node& node)
{
    return localNameOf(node.name());
}

// Elements of the text prefix whose shown content is computed or kept elsewhere, such as a page
// number or a note. One of them anywhere in a paragraph makes build lock it, because rewriting its
// text would turn the computed value into plain characters. The set is built once, at the first
// call.
bool isFieldName(std::string_view local)
{
    static const QSet<QByteArray> names = [] {
        QSet<QByteArray> set;
        for (const char* name :
             {"page-number", "page-count", "date", "time", "file-name", "title", "subject", "author-name",
              "author-initials", "chapter", "word-count", "paragraph-count", "character-count", "bookmark-ref",
              "reference-ref", "sequence", "sequence-ref", "variable-set", "variable-get", "variable-input",
              "user-field-get", "user-field-input", "expression", "text-input", "drop-down", "conditional-text",
              "hidden-text", "hidden-paragraph", "note", "note-ref", "script", "meta", "meta-field",
              "modification-date", "modification-time", "creation-date", "creation-time", "print-date", "print-time",
              "ruby", "database-display", "initial-creator", "creator", "description", "keywords", "editing-cycles",
              "editing-duration", "page-variable-get", "page-variable-set", "placeholder", "table-formula",
              "image-count", "table-count", "object-count", "template-name", "sender-firstname"}) {
            set.insert(QByteArray(name));
        }
        return set;
    }();
    return names.contains(QByteArray(local.data(), qsizetype(local.size())));
}

// Shared by the recursive walks, so that too much nesting is reported to the caller as a corrupt
// document.
[[noreturn]] void tooDeep()
{
    throw DocEditException(DocEditCode::corrupt, QStringLiteral("nesting too deep"));
}

QString attrText(const pugi::xml_node& element, std::string_view local)
{
    return fromXml(attrLocal(element, local).value());
}

// Tells a missing attribute (none) from an empty one (an empty string). Callers rely on none to
// end a style lookup or to leave a new element without a style.
std::optional<QString> styleNameOf(const pugi::xml_node& element)
{
    const pugi::xml_attribute a = attrLocal(element, "style-name");
    if (!a) {
        return std::nullopt;
    }
    return fromXml(a.value());
}

// A stretch of text whose nodes are neighbours in one container and share the same enclosing
// spans. An edit can replace the nodes of one segment without touching the others. The base type
// brings the text and the changed flag that patchSegments works with.
struct Seg : TextSeg {
    pugi::xml_node container;
    // The nodes that produced the text, in order. Empty for the read-only text of a locked
    // paragraph and for the placeholder segment of an empty one.
    QList<pugi::xml_node> nodes;
    // Style names of the enclosing spans and links, outermost first; textProp searches them from
    // the back.
    QStringList spanStyles;
};

// One paragraph or heading with its element and its model. The index is its position in the
// collected list; -1 marks one made during saving. A lock means update leaves the element as it
// is.
struct Para {
    int index = -1;
    pugi::xml_node element;
    bool inTable = false;
    std::optional<ParaLock> lock;
    EditableParagraph model;
    QList<Seg> segments;
};

// Collapses runs of space, tab, CR and LF into one space.
QString collapsed(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            if (!inRun) {
                out += u' ';
            }
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

// What is needed to write a named style into styles.xml when the document lacks it: the internal
// name, the display name and the properties of both kinds.
struct NamedStyle {
    ParaStyle style;
    const char* name;
    const char* display;
    const char* outline; // nullptr: none
    const char* styleClass;
    Props paragraph;
    Props text;
};

// The table has no row for body, and a style without a row falls through to the title row.
// namedStyleFor therefore deals with body before it calls this.
const NamedStyle& namedStyleInfo(ParaStyle style)
{
    static const NamedStyle styles[] = {
        {ParaStyle::title, "Title", "Title", nullptr, "chapter",
         {{"fo:text-align", "center"}, {"fo:margin-bottom", "0.212cm"}},
         {{"fo:font-size", "28pt"}, {"fo:font-weight", "bold"}}},
        {ParaStyle::heading1, "Heading_20_1", "Heading 1", "1", "text",
         {{"fo:margin-top", "0.423cm"}, {"fo:margin-bottom", "0.212cm"}, {"fo:keep-with-next", "always"}},
         {{"fo:font-size", "18pt"}, {"fo:font-weight", "bold"}}},
        {ParaStyle::heading2, "Heading_20_2", "Heading 2", "2", "text",
         {{"fo:margin-top", "0.423cm"}, {"fo:margin-bottom", "0.212cm"}, {"fo:keep-with-next", "always"}},
         {{"fo:font-size", "14pt"}, {"fo:font-weight", "bold"}}},
    };
    for (const auto& s : styles) {
        if (s.style == style) {
            return s;
        }
    }
    return styles[0];
}

// Holds one opened document with its style tables, and does both the reading and the writing.
// Styles made while saving are entered in the same tables, so later lookups find them like those
// of the document.
class Ctx {
public:
    // The manifest is checked first, because the parts of an encrypted package are no readable XML
    // and would be reported as corrupt. A missing content.xml is an error, while a missing
    // styles.xml just leaves stylesDoc null.
    explicit Ctx(const QByteArray& bytes) : package(openEditZip(bytes))
    {
        if (const auto manifest = zipText(package, QStringLiteral("META-INF/manifest.xml"));
            manifest && manifest->contains(QStringLiteral("encryption-data"))) {
            throw DocEditException(DocEditCode::encrypted);
        }
        auto content = zipText(package, QStringLiteral("content.xml"));
        if (!content) {
            throw DocEditException(DocEditCode::corrupt, QStringLiteral("no content.xml"));
        }
        auto styles = zipText(package, QStringLiteral("styles.xml"));
        contentDoc = parsePart(*content);
        if (styles) {
            stylesDoc = parsePart(*styles);
        }
        enterStyles(*contentDoc, true);
        if (stylesDoc) {
            enterStyles(*stylesDoc, false);
        }
    }

    EditPackage package;
    std::unique_ptr<pugi::xml_document> contentDoc;
    std::unique_ptr<pugi::xml_document> stylesDoc;
    // Automatic styles of content.xml under their family and name, including those derive adds.
    // Styles from elsewhere, also the automatic ones of styles.xml, are in commonStyles. The split
    // decides whether derive copies a style or inherits from it.
    QHash<QString, pugi::xml_node> autoStyles;
    QHash<QString, pugi::xml_node> commonStyles;
    // Maps a description of a derived style to the name it was given, so paragraphs that get the
    // same change from the same base share one new style.
    QHash<QString, QString> derived;
    bool stylesChanged = false;
    int nameCounter = 0;

    // The family is part of the key because ODF lets a paragraph style and a text style have the
    // same name.
    static QString keyOf(const QString& family, const QString& name) { return family + QLatin1Char(':') + name; }

    // An automatic style hides a common one with the same family and name. An unknown name gives a
    // null node, which callers test for.
    pugi::xml_node find(const QString& family, const QString& name) const
    {
        const QString key = keyOf(family, name);
        if (const auto it = autoStyles.constFind(key); it != autoStyles.cend()) {
            return *it;
        }
        return commonStyles.value(key);
    }

    pugi::xml_node textRoot() const
    {
        for (pugi::xml_node child = contentDoc->document_element().first_child(); child; child = child.next_sibling()) {
            if (hasLocalName(child, "body")) {
                if (const pugi::xml_node text = firstChild(child, "text")) {
                    return text;
                }
            }
        }
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("no office:text"));
    }

    // The position in this list becomes the index in the model. Reading and saving both go through
    // here, so equal bytes give equal indexes.
    QList<Para> collect()
    {
        QList<Para> paras;
        walk(textRoot(), false, false, paras, 0);
        return paras;
    }

    // Looks at the elements inside the paragraph to decide on a lock, then gathers its segments
    // and derives the model from them. A paragraph inside an index counts as a field from the
    // start, since the index is generated.
    Para build(pugi::xml_node element, int index, bool inTable, bool inIndex) const
    {
        Para para;
        para.index = index;
        para.element = element;
        para.inTable = inTable;
        bool drawing = false;
        bool field = inIndex;
        bool revision = false;
        forEachXmlElement(element, [&](const pugi::xml_node& node) {
            const std::string_view prefix = prefixOf(node.name());
            const std::string_view local = localOf(node);
            if (prefix == "draw" || prefix == "dr3d" || prefix == "chart") {
                drawing = true;
            } else if (prefix == "text" && isFieldName(local)) {
                field = true;
            } else if ((prefix == "text" && isOneOf(local, {"change", "change-start", "change-end"}))
                       || (prefix == "office" && isOneOf(local, {"annotation", "annotation-end"}))) {
                revision = true;
            }
            return true;
        });
        // When several reasons hold, drawing wins over field and field over revision: a paragraph
        // with both an image and a page number reports drawing.
        if (drawing) {
            para.lock = ParaLock::drawing;
        } else if (field) {
            para.lock = ParaLock::field;
        } else if (revision) {
            para.lock = ParaLock::revision;
        }
        // The lock must be known by now, because gather adds the text of otherwise skipped
        // elements for locked paragraphs only. modelOf in turn reads the finished segments and the
        // lock.
        gather(element, para.segments, {}, para.lock.has_value(), 0);
        para.model = modelOf(para);
        return para;
    }

    // Appends the container's segments in document order and calls itself for spans and links.
    // Nodes are added to the current segment until a span, a link or an unknown element ends it.
    // For "ab", a span with "cd", then "ef", the result is three segments, the middle one with the
    // span as its container.
    void gather(const pugi::xml_node& container, QList<Seg>& segments, const QStringList& spanStyles, bool locked,
                int depth) const
    {
        if (depth > maxDepth) {
            tooDeep();
        }
        Seg current;
        current.container = container;
        current.spanStyles = spanStyles;
        // Stores the current segment if it has nodes and clears it for the next stretch; container
        // and span styles stay, as they are the same for this whole call.
        const auto close = [&]() {
            if (!current.nodes.isEmpty()) {
                segments.append(current);
            }
            current.nodes.clear();
            current.text.clear();
        };
        for (pugi::xml_node child = container.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                QString text = collapsed(fromXml(child.value()));
                // White space before the first character of the paragraph does not count in ODF. A
                // node "\n  Hello" is collapsed to " Hello" and read as "Hello"; a node left empty
                // is not recorded and stays where it is. Once any text has been gathered, also
                // through a text:s, a leading space is kept.
                if (segments.isEmpty() && current.text.isEmpty()) {
                    qsizetype k = 0;
                    while (k < text.size() && isFlowWhitespace(text[k].unicode())) {
                        ++k;
                    }
                    text.remove(0, k);
                }
                if (!text.isEmpty()) {
                    current.nodes.append(child);
                    current.text += text;
                }
                continue;
            }
            if (child.type() != pugi::node_element) {
                continue;
            }
            if (is(child, "text", "s")) {
                current.nodes.append(child);
                bool ok = false;
                const int count = attrText(child, "c").toInt(&ok);
                // A missing or unreadable count means one space, so a bare text:s gives 1 and a
                // count of 3 gives 3. Zero or less adds no text, though the node still belongs to
                // the segment. The upper limit keeps a huge count from filling the memory.
                const int spaces = attrLocal(child, "c") && ok ? count : 1;
                if (spaces > 0) {
                    current.text += QString(std::min(spaces, 100000), u' ');
                }
            } else if (is(child, "text", "tab")) {
                current.nodes.append(child);
                current.text += QChar(0x09);
            } else if (is(child, "text", "line-break")) {
                current.nodes.append(child);
                // A line break inside the paragraph is U+000B in the model, because U+000A in
                // edited text asks for a new paragraph. rebuild turns it back into the element.
                current.text += QChar(0x0B);
            } else if (is(child, "text", "span") || is(child, "text", "a")) {
                // The text before the span must be closed first, or the segments would not be in
                // document order and one segment would reach over the span's border.
                close();
                QStringList inner = spanStyles;
                if (const auto name = styleNameOf(child)) {
                    inner.append(*name);
                }
                gather(child, segments, inner, locked, depth + 1);
            } else {
                // Any other element, a bookmark for example, ends the segment, so that rebuilding
                // the text on one side never carries text across it.
                close();
                // In a locked paragraph the element's text is added for display, as a segment
                // without nodes. In an unlocked one it is left out of the model. The content of
                // draw elements is not shown in either case.
                if (locked && prefixOf(child.name()) != "draw") {
                    const QString text = innerTextOf(child);
                    if (!text.isEmpty()) {
                        Seg readOnly;
                        readOnly.container = container;
                        readOnly.spanStyles = spanStyles;
                        readOnly.text = text;
                        segments.append(readOnly);
                    }
                }
            }
        }
        close();
    }

    // Names of the paragraph style and its ancestors, nearest first, each followed by its display
    // name with a "display:" prefix. A name is listed even if no such style is defined. The size
    // limit also ends the loop when styles name each other as parent.
    QStringList chain(std::optional<QString> name) const
    {
        QStringList names;
        while (name && names.size() < 20) {
            names.append(*name);
            const pugi::xml_node style = find(QStringLiteral("paragraph"), *name);
            if (!style) {
                break;
            }
            if (const pugi::xml_attribute display = attrLocal(style, "display-name")) {
                names.append(QStringLiteral("display:") + fromXml(display.value()));
            }
            const pugi::xml_attribute parent = attrLocal(style, "parent-style-name");
            name = parent ? std::optional(fromXml(parent.value())) : std::nullopt;
        }
        return names;
    }

    // Looks for the attribute in the style and then in its ancestors, and gives the nearest value.
    // An unknown style or one without a parent ends the search with none; the step limit ends it
    // for styles that form a circle.
    std::optional<QString> resolve(const QString& family, std::optional<QString> name, std::string_view section,
                                   std::string_view attribute) const
    {
        for (int step = 0; step < 20 && name; ++step) {
            const pugi::xml_node style = find(family, *name);
            if (!style) {
                return std::nullopt;
            }
            if (const pugi::xml_node props = firstChild(style, section)) {
                if (const pugi::xml_attribute value = attrLocal(props, attribute)) {
                    return fromXml(value.value());
                }
            }
            const pugi::xml_attribute parent = attrLocal(style, "parent-style-name");
            if (!parent) {
                return std::nullopt;
            }
            name = fromXml(parent.value());
        }
        return std::nullopt;
    }

    // The innermost span decides, then the spans around it, and last the paragraph's own style.
    // With spans {"T1", "T2"}, a weight set in T2 hides one set in T1.
    std::optional<QString> textProp(const pugi::xml_node& paragraph, const QStringList& spanStyles,
                                    std::string_view attribute) const
    {
        for (qsizetype k = spanStyles.size() - 1; k >= 0; --k) {
            if (auto value = resolve(QStringLiteral("text"), spanStyles[k], "text-properties", attribute)) {
                return value;
            }
        }
        return resolve(QStringLiteral("paragraph"), styleNameOf(paragraph), "text-properties", attribute);
    }

    // The style counts before the tag: a text:p whose style descends from Heading 1 is a heading1,
    // whatever the style itself is called. As the chain runs from near to far, the nearest known
    // ancestor wins.
    ParaStyle kindOf(const pugi::xml_node& element) const
    {
        for (const QString& entry : chain(styleNameOf(element))) {
            if (entry == QLatin1String("Title") || entry == QLatin1String("display:Title")) {
                return ParaStyle::title;
            }
            if (entry == QLatin1String("Heading_20_1") || entry == QLatin1String("display:Heading 1")) {
                return ParaStyle::heading1;
            }
            if (entry == QLatin1String("Heading_20_2") || entry == QLatin1String("display:Heading 2")) {
                return ParaStyle::heading2;
            }
        }
        // Without a known style, the outline level of a text:h decides. Level 3 and deeper, or a
        // missing level, gives body.
        if (localOf(element) == "h") {
            bool ok = false;
            const int level = attrText(element, "outline-level").toInt(&ok);
            if (ok && level == 1) {
                return ParaStyle::heading1;
            }
            if (ok && level == 2) {
                return ParaStyle::heading2;
            }
        }
        return ParaStyle::body;
    }

    // Accepts the keyword and numeric weights: "700" and "600" are bold, "500" is not. "normal"
    // does not parse as a number and so gives false.
    static bool isBold(const std::optional<QString>& value)
    {
        if (!value) {
            return false;
        }
        if (*value == QLatin1String("bold")) {
            return true;
        }
        bool ok = false;
        const int weight = value->toInt(&ok);
        return ok && weight >= 600;
    }

    // Derives the model from the element's style and the segments. Direction is worked out before
    // alignment, which depends on it. odtSave also calls this for a paragraph it has just made, to
    // learn which look the copied style already gives.
    EditableParagraph modelOf(const Para& para) const
    {
        EditableParagraph model;
        model.index = para.index;
        model.inTable = para.inTable;
        model.lock = para.lock;
        const std::optional<QString> styleName = styleNameOf(para.element);
        const QString paragraphFamily = QStringLiteral("paragraph");
        model.rtl = resolve(paragraphFamily, styleName, "paragraph-properties", "writing-mode").value_or(QString())
                        .startsWith(QStringLiteral("rl"));
        const QString align = resolve(paragraphFamily, styleName, "paragraph-properties", "text-align").value_or(QString());
        // Left and right are turned into start and end by the direction: "right" is end in a
        // left-to-right paragraph but start in a right-to-left one. An unknown or missing value
        // counts as start.
        model.align = align == QLatin1String("center")    ? ParaAlign::center
                      : align == QLatin1String("justify") ? ParaAlign::justify
                      : align == QLatin1String("end")     ? ParaAlign::end
                      : align == QLatin1String("right")   ? (model.rtl ? ParaAlign::start : ParaAlign::end)
                      : align == QLatin1String("left")    ? (model.rtl ? ParaAlign::end : ParaAlign::start)
                                                          : ParaAlign::start;
        QList<QStringList> styleSets;
        for (const Seg& seg : para.segments) {
            styleSets.append(seg.spanStyles);
            model.text += seg.text;
        }
        // A paragraph without segments is judged by its own style alone; with an empty list sameOf
        // would report its marks as mixed.
        if (styleSets.isEmpty()) {
            styleSets.append(QStringList());
        }
        static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
        QList<std::optional<bool>> bold, italic, underline;
        QList<std::optional<std::uint32_t>> colors;
        for (const QStringList& spans : styleSets) {
            bold.append(isBold(textProp(para.element, spans, "font-weight")));
            const auto style = textProp(para.element, spans, "font-style");
            italic.append(style == QLatin1String("italic") || style == QLatin1String("oblique"));
            const auto line = textProp(para.element, spans, "text-underline-style");
            underline.append(line && *line != QLatin1String("none"));
            const auto color = textProp(para.element, spans, "color");
            // Only the six-digit form is taken, with full opacity added: "#ff8000" becomes
            // 0xFFFF8000. Anything else counts as no colour.
            colors.append(color && hex.match(*color).hasMatch()
                              ? std::optional<std::uint32_t>(0xFF000000u | color->mid(1).toUInt(nullptr, 16))
                              : std::nullopt);
        }
        // none here means that the segments differ. update and applyMarks read it that way as
        // well.
        model.bold = sameOf(bold);
        model.italic = sameOf(italic);
        model.underline = sameOf(underline);
        model.colorArgb = sameOf(colors);
        model.style = kindOf(para.element);
        // One run for each segment, in the same order, so the run lengths add up to the length of
        // the text in UTF-16 units. Empty text gets no runs.
        if (!model.text.isEmpty()) {
            ParagraphChanges changes;
            changes.runs = QList<TextRun>();
            for (const Seg& seg : para.segments) {
                changes.runs->append(marksOf(para.element, seg.spanStyles));
                changes.runs->last().length = int(seg.text.size());
            }
            model = model.copyWith(changes);
        }
        return model;
    }

    // The marks shown on text inside these spans, each with a definite value; markSegment compares
    // them with the wanted ones.
    TextRun marksOf(const pugi::xml_node& paragraph, const QStringList& spans) const
    {
        TextRun marks;
        marks.bold = isBold(textProp(paragraph, spans, "font-weight"));
        const auto style = textProp(paragraph, spans, "font-style");
        marks.italic = style == QLatin1String("italic") || style == QLatin1String("oblique");
        const auto line = textProp(paragraph, spans, "text-underline-style");
        marks.underline = line && *line != QLatin1String("none");
        return marks;
    }

    // Gives the characters the marks the edited paragraph asks for where
    // they differ and the paragraph's own mark (none) cannot say it: each
    // stretch that needs other marks goes into a span of its own whose
    // style sets just those; every other character stays as it was.
    void applyMarks(const QList<pugi::xml_node>& pieces, const EditableParagraph& edited)
    {
        // A mark is mixed when the edited paragraph has no single value for it. Marks with one
        // value are written by update for the paragraph as a whole, so there is nothing to do here
        // if none is mixed.
        const bool boldMixed = !edited.bold;
        const bool italicMixed = !edited.italic;
        const bool underlineMixed = !edited.underline;
        if (edited.runs.isEmpty() || !(boldMixed || italicMixed || underlineMixed)) {
            return;
        }
        // The segments are gathered again, because applyText may have replaced the nodes and split
        // the paragraph since para.segments was filled.
        QList<QList<Seg>> perPiece;
        QString joined;
        for (qsizetype k = 0; k < pieces.size(); ++k) {
            QList<Seg> segments;
            gather(pieces[k], segments, {}, false, 0);
            // The line feed stands for the split between two pieces, as in the edited text, so
            // both strings can be compared and count alike.
            if (k > 0) {
                joined += QChar(0x0A);
            }
            for (const Seg& seg : segments) {
                joined += seg.text;
            }
            perPiece.append(segments);
        }
        QList<TextRun> wanted = edited.runs;
        // The text read back can differ from the edited text, for instance when rebuild left out
        // characters that XML does not allow. The runs are then carried over to the text that is
        // really there.
        if (joined != edited.text) {
            wanted = runsAfterTextEdit(edited.text, wanted, joined);
        }
        QList<TextRun> units = marksPerUnit(wanted);
        // With a different count the positions below would point at the wrong characters or past
        // the end, so the marks are left as they are.
        if (units.size() != joined.size()) {
            return;
        }
        for (TextRun& unit : units) {
            // A mark that is not mixed is cleared, which makes propsFor pass over it.
            unit.bold = boldMixed ? unit.bold : std::nullopt;
            unit.italic = italicMixed ? unit.italic : std::nullopt;
            unit.underline = underlineMixed ? unit.underline : std::nullopt;
        }
        int at = 0;
        for (qsizetype k = 0; k < pieces.size(); ++k) {
            if (k > 0) {
                // Steps over the unit of the line feed between two pieces.
                ++at;
            }
            for (Seg& seg : perPiece[k]) {
                // Taken before the call, since markSegment may put line feeds into seg.text and so
                // make it longer than the stretch of units it covers.
                const int length = int(seg.text.size());
                markSegment(pieces[k], seg, units, at);
                at += length;
            }
        }
    }

    // Gives the properties that turn the marks a text has into the wanted ones. A wanted mark of
    // none asks for nothing, and one that already holds is left out, so an empty result means no
    // span is needed.
    Props propsFor(const TextRun& want, const TextRun& had) const
    {
        Props props;
        if (want.bold && want.bold != had.bold) {
            props.append(prop("fo:font-weight", *want.bold ? "bold" : "normal"));
        }
        if (want.italic && want.italic != had.italic) {
            props.append(prop("fo:font-style", *want.italic ? "italic" : "normal"));
        }
        if (want.underline && want.underline != had.underline) {
            if (*want.underline) {
                props.append(prop("style:text-underline-style", "solid"));
                props.append(prop("style:text-underline-width", "auto"));
                props.append(prop("style:text-underline-color", "font-color"));
            } else {
                props.append(prop("style:text-underline-style", "none"));
            }
        }
        return props;
    }

    // Cuts the segment where the wanted marks change and wraps each stretch that needs other marks
    // in a span. The unit at start belongs to the segment's first character. For "abcd" with b and
    // c to become bold, the cuts are 0, 1 and 3, and only "bc" gets a span.
    void markSegment(const pugi::xml_node& paragraph, Seg& seg, const QList<TextRun>& units, int start)
    {
        const int length = int(seg.text.size());
        if (length == 0 || seg.nodes.isEmpty()) {
            return;
        }
        const TextRun had = marksOf(paragraph, seg.spanStyles);
        QList<int> cuts{0};
        bool needed = false;
        for (int c = 0; c < length; ++c) {
            needed = needed || !propsFor(units[start + c], had).isEmpty();
            if (c > 0 && !units[start + c].sameMarks(units[start + c - 1])) {
                cuts.append(c);
            }
        }
        // Nothing differs, so the nodes are not rebuilt and the XML stays as it was.
        if (!needed) {
            return;
        }
        if (cuts.size() > 1) {
            QString marked = seg.text;
            // Inserted from the back, so the earlier positions stay right: with cuts 0, 1 and 3,
            // "abcd" becomes "abc|d" and then "a|bc|d", where the bar is a line feed. Gathered
            // text has no line feeds of its own, because collapsed made spaces of them, so each
            // marker that rebuild sets is one of these cuts.
            for (qsizetype i = cuts.size() - 1; i > 0; --i) {
                marked.insert(cuts[i], QChar(0x0A));
            }
            seg.text = marked;
            rebuild(seg);
        }
        // The nodes of each stretch, in order, between the markers.
        QList<QList<pugi::xml_node>> groups{{}};
        // Each marker starts a new group and is removed from the document, so group g holds the
        // nodes of the stretch that begins at cuts[g]. Without a second cut there is no marker and
        // all nodes form one group.
        for (const pugi::xml_node& node : seg.nodes) {
            if (node.type() == pugi::node_element && std::string_view(node.name()) == splitMarker) {
                groups.append(QList<pugi::xml_node>());
                seg.container.remove_child(node);
            } else {
                groups.last().append(node);
            }
        }
        for (qsizetype g = 0; g < groups.size() && g < cuts.size(); ++g) {
            const Props props = propsFor(units[start + cuts[g]], had);
            if (props.isEmpty() || groups[g].isEmpty()) {
                continue;
            }
            // The span is placed first and the nodes are moved into it afterwards, which keeps
            // their position. It lies inside any spans already there, so its style needs only the
            // properties that differ and inherits the rest.
            pugi::xml_node span = seg.container.insert_child_before(pugi::node_element, groups[g].first());
            span.set_name("text:span");
            setAttr(span, "text:style-name",
                    toXmlString(derive(QStringLiteral("text"), std::nullopt, props, {}, std::nullopt)));
            for (const pugi::xml_node& node : groups[g]) {
                span.append_move(node);
            }
        }
    }

    // --- writing ---

    static void removeCascade(pugi::xml_node element)
    {
        // The parent is read before the element goes. List items and lists left without a child
        // element are then removed upwards, so deleting the only paragraph of a list leaves no
        // empty bullet. The climb stops at the first parent that still has an element or is no
        // part of a list.
        pugi::xml_node parent = element.parent();
        parent.remove_child(element);
        while (parent && prefixOf(parent.name()) == "text" && isOneOf(localOf(parent), {"list-item", "list", "list-header"})) {
            bool hasElement = false;
            for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
                hasElement = hasElement || c.type() == pugi::node_element;
            }
            if (hasElement) {
                break;
            }
            // Has to be read before the parent is removed, as the removed node can no longer be
            // asked for it.
            pugi::xml_node up = parent.parent();
            up.remove_child(parent);
            parent = up;
        }
    }

    // Makes an empty text:p, gives it a fitting style and moves it behind the previous element,
    // out of a list or table where the editor shows it outside. It starts as the last child of the
    // text root, so every path below either moves it or leaves it there. Text and formatting come
    // later, from update.
    pugi::xml_node create(pugi::xml_node previous, bool nextInTable, bool previousInTable)
    {
        pugi::xml_node root = textRoot();
        pugi::xml_node element = makeElement(root, "text:p");
        pugi::xml_node list; // the outermost list around previous
        // Does not stop at the first match: with nested lists the last one found, the outermost,
        // is the one to split.
        for (pugi::xml_node up = previous ? previous.parent() : pugi::xml_node(); up; up = up.parent()) {
            if (is(up, "text", "list")) {
                list = up;
            }
        }
        // The editor shows a plain paragraph: a list paragraph's style, or
        // one that numbers its paragraphs, would make it a list item.
        if (previous && localOf(previous) != "h" && !(list && !previousInTable)) {
            if (const auto name = styleNameOf(previous); name && !numbersParagraphs(*name)) {
                setAttr(element, "text:style-name", toXmlString(*name));
            }
        }
        // Without a previous paragraph the new one goes before the first paragraph, heading, list
        // or table. Other elements at the start of the body, such as declarations, stay in front
        // of it.
        if (!previous) {
            for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
                if (child != element && child.type() == pugi::node_element
                    && (isOneOf(localOf(child), {"p", "h", "list"}) || prefixOf(child.name()) == "table")) {
                    root.insert_move_before(element, child);
                    return element;
                }
            }
            return element; // already last
        }
        pugi::xml_node at = previous;
        // The next paragraph is no longer in a table, so the new one goes behind the table. The
        // loop runs to the top, which leaves all nested tables and not just the inner one.
        if (previousInTable && !nextInTable) {
            for (pugi::xml_node up = previous.parent(); up; up = up.parent()) {
                if (is(up, "table", "table")) {
                    at = up;
                }
            }
            // A table inside a list item: the paragraph after it is no
            // part of the item, as the editor shows it.
            if (list && encloses(list, at)) {
                at = splitList(list, at);
            }
        } else if (!previousInTable && list) {
            at = splitList(list, previous);
        }
        at.parent().insert_move_after(element, at);
        return element;
    }

    // Whether the paragraph style name, or one it derives from, numbers its
    // paragraphs.
    bool numbersParagraphs(const QString& name) const
    {
        for (const QString& entry : chain(name)) {
            if (const pugi::xml_node style = find(QStringLiteral("paragraph"), entry);
                style && *attrLocal(style, "list-style-name").value()) {
                return true;
            }
        }
        return false;
    }

    // Splits the outermost list at the end of previous, one of its
    // paragraphs: what follows previous moves into a second list right after
    // the first, which continues its numbering, so a paragraph placed between
    // the two stands where the editor shows it and is no list item. The rest
    // of an item cut in two continues unnumbered, in a list header. Gives
    // the element after which the paragraph goes.
    pugi::xml_node splitList(pugi::xml_node list, pugi::xml_node previous)
    {
        // Climbs from previous up to the list and looks for a later sibling element on each level.
        // Text nodes do not count, so the white space of an indented file does not cause a split.
        bool rest = false; // anything follows previous inside the list
        for (pugi::xml_node n = previous; n != list; n = n.parent()) {
            for (pugi::xml_node s = n.next_sibling(); s && !rest; s = s.next_sibling()) {
                rest = s.type() == pugi::node_element;
            }
        }
        // previous is the end of the list, so the list stays whole and the paragraph simply goes
        // behind it.
        if (!rest) {
            return list;
        }
        pugi::xml_node marker = previous.parent().insert_child_after(splitMarker, previous);
        QList<pugi::xml_node> parts; // the second parts of the lists and items cut in two
        // Copies a list or item cut in two, but without its id, which must be unique in the
        // document, and without a start value, which would begin the numbering anew in the second
        // part. Each copy is noted for the clean-up below.
        const auto cloneInner = [&parts](const pugi::xml_node& original, pugi::xml_node parent) {
            pugi::xml_node clone = parent.append_child(original.name());
            for (const pugi::xml_attribute a : original.attributes()) {
                const std::string_view local = localNameOf(a.name());
                if (local != "id" && local != "start-value") {
                    clone.append_attribute(a.name()) = a.value();
                }
            }
            parts.append(clone);
            return clone;
        };
        // Copies the outermost list so that it carries on counting: after items 1 and 2 in the
        // first part, the second goes on with 3. If the first list has an id, continue-list names
        // it. Old values of these attributes are left out so that none appears twice.
        const auto cloneList = [&list](const pugi::xml_node& original, pugi::xml_node parent) {
            pugi::xml_node clone = parent.append_child(original.name());
            for (const pugi::xml_attribute a : original.attributes()) {
                const std::string_view local = localNameOf(a.name());
                if (local != "id" && local != "continue-numbering" && local != "continue-list") {
                    clone.append_attribute(a.name()) = a.value();
                }
            }
            const std::string text(prefixOf(list.name()));
            const std::string qualified = text.empty() ? std::string() : text + ':';
            clone.append_attribute((qualified + "continue-numbering").c_str()) = "true";
            if (const pugi::xml_attribute id = attrLocal(list, "id"); id && *id.value()) {
                clone.append_attribute((qualified + "continue-list").c_str()) = id.value();
            }
            return clone;
        };
        splitAtMarker(list, marker, cloneInner, cloneList);
        // Deepest first, so a part emptied by the removal of its own empty
        // part goes as well.
        for (pugi::xml_node item : parts) {
            pugi::xml_node first = item.first_child();
            while (first && first.type() != pugi::node_element) {
                first = first.next_sibling();
            }
            // If previous was the last thing in its item, the copy of that item has no element and
            // would show as an empty bullet.
            if (!first) {
                item.parent().remove_child(item);
            } else if (hasLocalName(item, "list-item") && (hasLocalName(first, "p") || hasLocalName(first, "h"))) {
                // The copy starts with a paragraph that belonged to the item before the cut. A
                // list header has no number, so the item is not counted twice. A copy that starts
                // with a sublist remains an item.
                const std::string prefix(prefixOf(item.name()));
                item.set_name(((prefix.empty() ? std::string() : prefix + ':') + "list-header").c_str());
            }
        }
        return list;
    }

    // Writes the difference between the model read and the edited one into the element, and gives
    // the last piece, behind which applyWorkingList places the next new paragraph. Only values
    // that differ are written, so formatting the model cannot express stays.
    pugi::xml_node update(Para& para, const EditableParagraph& edited)
    {
        const EditableParagraph& model = para.model;
        if (para.lock) {
            return para.element;
        }
        // Nothing was edited: the element is left alone, and what the model does not show, such as
        // the exact node structure, survives the save.
        if (edited.text == model.text && edited.style == model.style && edited.align == model.align
            && edited.bold == model.bold && edited.italic == model.italic && edited.underline == model.underline
            && edited.colorArgb == model.colorArgb && edited.rtl == model.rtl && edited.runs == model.runs) {
            return para.element;
        }
        // The text comes first, because it decides which pieces exist; the marks and styles below
        // are then applied to each of them.
        QList<pugi::xml_node> pieces{para.element};
        if (edited.text != model.text) {
            pieces = applyText(para, edited.text);
        }
        applyMarks(pieces, edited);
        Props paragraphProps;
        Props textProps;
        if (edited.align != model.align) {
            // Indexed by the numeric value of ParaAlign, so the order must match that enum.
            static const char* aligns[] = {"start", "center", "end", "justify"};
            paragraphProps.append(prop("fo:text-align", aligns[int(edited.align)]));
        }
        if (edited.rtl != model.rtl) {
            paragraphProps.append(prop("style:writing-mode", edited.rtl ? "rl-tb" : "lr-tb"));
        }
        // none means mixed and is skipped, as applyMarks has dealt with it. The same holds for
        // italic and underline below.
        if (edited.bold && edited.bold != model.bold) {
            textProps.append(prop("fo:font-weight", *edited.bold ? "bold" : "normal"));
        }
        if (edited.italic && edited.italic != model.italic) {
            textProps.append(prop("fo:font-style", *edited.italic ? "italic" : "normal"));
        }
        if (edited.underline && edited.underline != model.underline) {
            if (*edited.underline) {
                textProps.append(prop("style:text-underline-style", "solid"));
                textProps.append(prop("style:text-underline-width", "auto"));
                textProps.append(prop("style:text-underline-color", "font-color"));
            } else {
                textProps.append(prop("style:text-underline-style", "none"));
            }
        }
        if (edited.colorArgb && edited.colorArgb != model.colorArgb) {
            // The alpha part is cut off and the rest padded to six digits: 0xFF00800A gives
            // "#00800a".
            textProps.append(prop("fo:color", QStringLiteral("#%1").arg(*edited.colorArgb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toStdString()));
        }
        const bool styleChanged = edited.style != model.style;
        for (pugi::xml_node& piece : pieces) {
            std::optional<QString> named;
            if (styleChanged) {
                named = namedStyleFor(edited.style);
                // retag may replace the element, which makes the old node useless. piece is a
                // reference into the list, so the later steps and the returned last piece use the
                // new one.
                piece = retag(piece, edited.style);
            }
            const std::optional<QString> current = styleNameOf(piece);
            if (!paragraphProps.isEmpty() || !textProps.isEmpty() || styleChanged) {
                // An automatic style is the paragraph's own formatting, so it is copied and given
                // the new parent. A common style is what the change of style replaces: the new
                // style is then built on the named one, or the named one is set directly if there
                // are no other properties.
                const bool currentIsAuto = current && autoStyles.contains(keyOf(QStringLiteral("paragraph"), *current));
                if (!styleChanged || currentIsAuto) {
                    setAttr(piece, "text:style-name",
                            toXmlString(derive(QStringLiteral("paragraph"), current, textProps, paragraphProps,
                                               styleChanged ? named : std::nullopt)));
                } else if (!paragraphProps.isEmpty() || !textProps.isEmpty()) {
                    setAttr(piece, "text:style-name",
                            toXmlString(derive(QStringLiteral("paragraph"), std::nullopt, textProps, paragraphProps, named)));
                } else if (!named) {
                    // No body style exists in the document, so the paragraph is left without a
                    // style name. The loop also catches the attribute under another prefix.
                    while (pugi::xml_attribute a = attrLocal(piece, "style-name")) {
                        piece.remove_attribute(a);
                    }
                } else {
                    setAttr(piece, "text:style-name", toXmlString(*named));
                }
            }
            // Properties of a span hide those of the paragraph, so a paragraph-wide change must
            // also go into each span with a style. Otherwise text in a red span would stay red
            // after the whole paragraph was made blue. The spans are collected first and changed
            // after the walk.
            if (!textProps.isEmpty()) {
                QList<pugi::xml_node> spans;
                forEachXmlElement(piece, [&](const pugi::xml_node& node) {
                    if (is(node, "text", "span") && attrLocal(node, "style-name")) {
                        spans.append(node);
                    }
                    return true;
                });
                for (pugi::xml_node span : spans) {
                    setAttr(span, "text:style-name",
                            toXmlString(derive(QStringLiteral("text"), *styleNameOf(span), textProps, {}, std::nullopt)));
                }
            }
        }
        return pieces.last();
    }

    // Applies the new text to a copy of the segments, cuts the paragraph at the line feeds the
    // text contains, and gives the pieces in order. "one\ntwo" in a single paragraph gives two
    // pieces.
    QList<pugi::xml_node> applyText(Para& para, const QString& newText)
    {
        QList<Seg> segments = para.segments;
        // An empty paragraph has no segment that could take up the text, so it gets one without
        // nodes whose text goes to the end of the element.
        if (segments.isEmpty()) {
            Seg empty;
            empty.container = para.element;
            segments.append(empty);
        }
        const QList<pugi::xml_node> markers = patchSegments(segments, newText, [](Seg& s) { return rebuild(s); });
        const QList<pugi::xml_node> pieces = splitAtMarkers(para.element, markers, cloneInner, clonePiece);
        for (const pugi::xml_node& piece : pieces) {
            // Deleting all text of a span, or splitting at its edge, leaves a span without
            // content.
            dropEmptySpans(piece);
        }
        return pieces;
    }

    static pugi::xml_node cloneInner(const pugi::xml_node& original, pugi::xml_node parent)
    {
        return copyNameAndAttributes(original, parent);
    }

    // The second part of a split paragraph keeps the style but not the id, which may occur only
    // once in the document.
    static pugi::xml_node clonePiece(const pugi::xml_node& original, pugi::xml_node parent)
    {
        return copyNameAndAttributes(original, parent, "id");
    }

    // Replaces the nodes of the segment by new ones made from its text, and gives the markers set
    // for line feeds. Characters collect in buffer and spaces that need an element in pending;
    // both are written out before any other element, so the order of the text is kept.
    static QList<pugi::xml_node> rebuild(Seg& seg)
    {
        pugi::xml_node container = seg.container;
        QList<pugi::xml_node> made;
        QList<pugi::xml_node> markers;
        QString buffer;
        int pending = 0;
        bool atStart = true;
        char32_t previous = 0;
        const auto flushText = [&]() {
            if (!buffer.isEmpty()) {
                pugi::xml_node text = container.append_child(pugi::node_pcdata);
                text.set_value(toXmlString(buffer).c_str());
                made.append(text);
                buffer.clear();
            }
        };
        // Text comes before the spaces that follow it, hence the flush. One space is written as a
        // bare text:s, several as one element with a count.
        const auto writePending = [&]() {
            if (pending == 0) {
                return;
            }
            flushText();
            pugi::xml_node s = makeElement(container, "text:s");
            if (pending >= 2) {
                s.append_attribute("text:c").set_value(pending);
            }
            made.append(s);
            pending = 0;
        };
        const QString& text = seg.text;
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            bool paired = false;
            // A surrogate pair is treated as one character, so it is never cut and passes the test
            // below, which refuses single surrogates.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
                paired = true;
            }
            if (c == u' ') {
                // A space may be written plainly only after another character, since readers merge
                // runs of white space and drop it at the start of a paragraph. "a  b" becomes the
                // text "a ", a text:s and the text "b"; a space at the start of the segment
                // becomes a text:s too.
                if (previous != u' ' && previous != 0 && !atStart) {
                    buffer += u' ';
                } else {
                    ++pending;
                }
                atStart = false;
                previous = c;
                continue;
            }
            writePending();
            bool restart = false;
            if (c == 0x0A) {
                flushText();
                pugi::xml_node marker = makeElement(container, splitMarker);
                made.append(marker);
                markers.append(marker);
                // What follows a marker begins a new paragraph, so a space right after it must be
                // written as an element, as at the start.
                restart = true;
            } else if (c == 0x09) {
                flushText();
                made.append(makeElement(container, "text:tab"));
            } else if (c == 0x0B) {
                flushText();
                made.append(makeElement(container, "text:line-break"));
            } else if (c > 0x1F && c != 0xFFFE && c != 0xFFFF && (paired || !QChar::isSurrogate(c))) {
                // Reached only by characters XML can carry. Other control characters, U+FFFE,
                // U+FFFF and single surrogates are left out, because a part with them would not be
                // well-formed.
                buffer += paired ? text.mid(i, 2) : QString(text[i]);
            }
            if (paired) {
                ++i;
            }
            atStart = restart;
            previous = restart ? 0 : c;
        }
        // The text may end in spaces that are still waiting. They have to go first, as
        // writePending puts the buffered text before them; the second call writes a buffer left
        // without such spaces.
        writePending();
        flushText();
        // The new nodes were appended at the end of the container; this moves them to where the
        // old ones stood.
        replaceSegmentNodes(container, seg.nodes, made);
        // Keeps the segment in step with the document: markSegment goes through these nodes to
        // find its groups.
        seg.nodes = made;
        return markers;
    }

    // The spans are collected first and removed after the walk, so the walk never stands on a
    // removed node.
    static void dropEmptySpans(pugi::xml_node element)
    {
        QList<pugi::xml_node> empty;
        forEachXmlElement(element, [&](const pugi::xml_node& node) {
            if (is(node, "text", "span") && !node.first_child()) {
                empty.append(node);
            }
            return true;
        });
        for (pugi::xml_node span : empty) {
            span.parent().remove_child(span);
        }
    }

    // Changes between text:p and text:h when the style asks for it. pugixml could rename the node,
    // but here a new element takes over attributes and children and the old one is removed, so
    // callers must go on with the returned node. A heading that is already a text:h just gets the
    // new level.
    static pugi::xml_node retag(pugi::xml_node element, ParaStyle style)
    {
        const bool heading = style == ParaStyle::heading1 || style == ParaStyle::heading2;
        const char* level = style == ParaStyle::heading1 ? "1" : "2";
        if (heading && localOf(element) == "h") {
            setAttr(element, "text:outline-level", level);
            return element;
        }
        if (!heading && localOf(element) == "p") {
            return element;
        }
        pugi::xml_node parent = element.parent();
        pugi::xml_node made = parent.insert_child_after(pugi::node_element, element);
        made.set_name(heading ? "text:h" : "text:p");
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
            // Left out because a paragraph has no outline level, and a heading gets its own below.
            if (localNameOf(a.name()) != "outline-level") {
                made.append_copy(a);
            }
        }
        if (heading) {
            made.append_attribute("text:outline-level").set_value(level);
        }
        // Each move takes the first child away from the old element, so the loop ends when it is
        // empty.
        while (pugi::xml_node child = element.first_child()) {
            made.append_move(child);
        }
        parent.remove_child(element);
        return made;
    }

    // Gives the name of the common style for the kind of paragraph and adds the style to
    // styles.xml if it is lacking there. For body it takes the first of two usual styles that
    // exists and creates none, so the result can be none.
    std::optional<QString> namedStyleFor(ParaStyle style)
    {
        const QString paragraph = QStringLiteral("paragraph");
        if (style == ParaStyle::body) {
            for (const char* name : {"Text_20_body", "Standard"}) {
                if (find(paragraph, QString::fromLatin1(name))) {
                    return QString::fromLatin1(name);
                }
            }
            return std::nullopt;
        }
        const NamedStyle& info = namedStyleInfo(style);
        const QString name = QString::fromLatin1(info.name);
        if (!commonStyles.contains(keyOf(paragraph, name)) && stylesDoc) {
            if (pugi::xml_node container = firstChild(stylesDoc->document_element(), "styles")) {
                pugi::xml_node element = makeElement(container, "style:style",
                                                     {{"style:name", info.name}, {"style:display-name", info.display},
                                                      {"style:family", "paragraph"}});
                if (info.outline) {
                    element.append_attribute("style:default-outline-level").set_value(info.outline);
                }
                element.append_attribute("style:class").set_value(info.styleClass);
                pugi::xml_node pp = makeElement(element, "style:paragraph-properties");
                for (const auto& [k, v] : info.paragraph) {
                    pp.append_attribute(k.c_str()).set_value(v.c_str());
                }
                pugi::xml_node tp = makeElement(element, "style:text-properties");
                for (const auto& [k, v] : info.text) {
                    tp.append_attribute(k.c_str()).set_value(v.c_str());
                }
                // Entered at once, so the next paragraph with this style finds it and no second
                // definition is written. The flag makes odtSave write styles.xml as well.
                commonStyles.insert(keyOf(paragraph, name), element);
                stylesChanged = true;
            }
        }
        return name;
    }

    // Counts on until the name is free in both families, so a document that already has OrvelP1
    // from an earlier save gets OrvelP2. The counter is shared, so paragraph and text names do not
    // repeat a number.
    QString freshName(const QString& prefix)
    {
        for (;;) {
            ++nameCounter;
            const QString name = prefix + QString::number(nameCounter);
            bool used = false;
            for (const char* family : {"paragraph", "text"}) {
                const QString key = keyOf(QString::fromLatin1(family), name);
                used = used || autoStyles.contains(key) || commonStyles.contains(key);
            }
            if (!used) {
                return name;
            }
        }
    }

    pugi::xml_node automaticStyles()
    {
        pugi::xml_node root = contentDoc->document_element();
        if (pugi::xml_node found = firstChild(root, "automatic-styles")) {
            return found;
        }
        pugi::xml_node made = root.prepend_child(pugi::node_element);
        made.set_name("office:automatic-styles");
        return made;
    }

    // Gives the name of an automatic style that looks like base with the given properties on top,
    // and with parent as its parent if there is one. Equal requests get the same name. The base
    // itself is not changed, because other text may use it.
    QString derive(const QString& family, const std::optional<QString>& base, const Props& textProps,
                   const Props& paragraphProps, const std::optional<QString>& parent)
    {
        // The key spells out the whole request. The control character stands for none and cannot
        // be mistaken for an empty name.
        QString key = family + QLatin1Char('|') + base.value_or(QStringLiteral("\x01")) + QLatin1Char('|')
                      + parent.value_or(QStringLiteral("\x01"));
        for (const auto& [k, v] : paragraphProps) {
            key += QStringLiteral("|p:") + QString::fromStdString(k) + QLatin1Char('=') + QString::fromStdString(v);
        }
        for (const auto& [k, v] : textProps) {
            key += QStringLiteral("|t:") + QString::fromStdString(k) + QLatin1Char('=') + QString::fromStdString(v);
        }
        if (const auto it = derived.constFind(key); it != derived.cend()) {
            return *it;
        }
        const QString name = freshName(family == QLatin1String("paragraph") ? QStringLiteral("OrvelP") : QStringLiteral("OrvelT"));
        pugi::xml_node container = automaticStyles();
        pugi::xml_node style;
        const auto baseAuto = base ? autoStyles.constFind(keyOf(family, *base)) : autoStyles.cend();
        // ODF does not allow an automatic style as a parent, so it is copied with all its
        // properties. For a common base, or none, a new style is made that inherits and holds just
        // the changes.
        if (baseAuto != autoStyles.cend()) {
            style = container.append_copy(*baseAuto);
            setAttr(style, "style:name", toXmlString(name));
            if (parent) {
                setAttr(style, "style:parent-style-name", toXmlString(*parent));
            }
        } else {
            style = makeElement(container, "style:style",
                                {{"style:name", toXmlString(name)}, {"style:family", toXmlString(family)}});
            if (parent || base) {
                style.append_attribute("style:parent-style-name").set_value(toXmlString(parent ? *parent : *base).c_str());
            }
        }
        if (!paragraphProps.isEmpty()) {
            pugi::xml_node props = firstChild(style, "paragraph-properties");
            // Placed in front, as ODF expects the paragraph properties of a style before its text
            // properties.
            if (!props) {
                props = style.prepend_child(pugi::node_element);
                props.set_name("style:paragraph-properties");
            }
            for (const auto& [k, v] : paragraphProps) {
                setAttr(props, k, v);
            }
        }
        if (!textProps.isEmpty()) {
            pugi::xml_node props = firstChild(style, "text-properties");
            if (!props) {
                props = makeElement(style, "style:text-properties");
            }
            for (const auto& [k, v] : textProps) {
                setAttr(props, k, v);
            }
        }
        // Makes the new style visible to find and to later calls: a span style made by applyMarks
        // can be the base of a further change in the same save.
        autoStyles.insert(keyOf(family, name), style);
        derived.insert(key, name);
        return name;
    }

private:
    // A byte order mark is no part of the XML and is cut off before parsing.
    static std::unique_ptr<pugi::xml_document> parsePart(QString text)
    {
        if (text.startsWith(QChar(0xFEFF))) {
            text.remove(0, 1);
        }
        return parseEditXml(text);
    }

    // Enters the named styles of one part in the tables. The constructor passes content.xml first;
    // for a key that occurs twice in the same table the later style replaces the earlier.
    void enterStyles(const pugi::xml_document& document, bool isContent)
    {
        for (pugi::xml_node holder = document.document_element().first_child(); holder; holder = holder.next_sibling()) {
            const bool automatic = hasLocalName(holder, "automatic-styles");
            if (!automatic && !hasLocalName(holder, "styles")) {
                continue;
            }
            for (pugi::xml_node style = holder.first_child(); style; style = style.next_sibling()) {
                if (!hasLocalName(style, "style") || !attrLocal(style, "name")) {
                    continue;
                }
                // A style without a family is stored under a key that starts with a control
                // character, so it does not mix with the family and name keys that find uses.
                const pugi::xml_attribute family = attrLocal(style, "family");
                const QString key = family ? keyOf(fromXml(family.value()), attrText(style, "name"))
                                           : QStringLiteral("\x01") + attrText(style, "name");
                (isContent && automatic ? autoStyles : commonStyles).insert(key, style);
            }
        }
    }

    // Collects paragraphs in document order through lists, sections, tables and indexes. Once
    // inside a table or an index, everything below is marked as such. Elements not listed here are
    // not entered, so the deleted text kept in text:tracked-changes does not appear.
    void walk(const pugi::xml_node& parent, bool inTable, bool inIndex, QList<Para>& paras, int depth)
    {
        if (depth > maxDepth) {
            tooDeep();
        }
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) {
                continue;
            }
            const std::string_view local = localOf(child);
            const std::string_view prefix = prefixOf(child.name());
            if (local == "p" || local == "h") {
                // The size before appending is the position the paragraph will have. The walk does
                // not go into a paragraph, so one nested in it, in a text box for example, gets no
                // entry of its own.
                paras.append(build(child, int(paras.size()), inTable, inIndex));
            } else if (isOneOf(local, {"list", "list-item", "list-header", "section"})) {
                walk(child, inTable, inIndex, paras, depth + 1);
            } else if (prefix == "table" && local != "covered-table-cell") {
                // Covers rows and cells as well as the table itself. Covered cells are hidden
                // under a merged one, so their content is passed over.
                walk(child, true, inIndex, paras, depth + 1);
            } else if (isOneOf(local, {"table-of-content", "bibliography", "index-body", "index-title"})
                       || (local.size() > 6 && local.substr(local.size() - 6) == "-index")) {
                // The paragraphs inside are generated, and the flag makes build lock them as
                // fields.
                walk(child, inTable, true, paras, depth + 1);
            }
        }
    }
};

} // namespace

// The models hold no nodes, so they remain usable after the context is gone. The index in each is
// what odtSave later needs to find the paragraph again.
QList<EditableParagraph> odtParagraphs(const QByteArray& bytes)
{
    Ctx ctx(bytes);
    return paragraphModels(ctx.collect());
}

// Collects the paragraphs anew, applies the working list and packs the result. The bytes must be
// the ones the list was read from, as its entries name paragraphs by position.
QByteArray odtSave(const QByteArray& bytes, const QList<EditableParagraph>& paragraphs)
{
    Ctx ctx(bytes);
    QList<Para> paras = ctx.collect();
    // A paragraph missing from the list is removed unless it is in a table, where the cell would
    // lose its content, or locked, where the editor could not show all of it.
    applyWorkingList(
        paras, paragraphs, [](const Para& para) { return para.inTable || para.lock.has_value(); },
        [](const Para& para) { Ctx::removeCascade(para.element); },
        [&](Para& para, const EditableParagraph& entry) { return ctx.update(para, entry); },
        [&](pugi::xml_node previous, bool nextInTable, bool previousInTable) {
            // The new paragraph keeps index -1 and has neither lock nor segments. Its model is
            // read after create has set the style, so update compares the entry with the look
            // already inherited and writes only what differs.
            Para made;
            made.element = ctx.create(previous, nextInTable, previousInTable);
            made.model = ctx.modelOf(made);
            return made;
        });
    ZipReplacements replacements{{QStringLiteral("content.xml"), writeEditXml(*ctx.contentDoc)}};
    // styles.xml is replaced only if a named style was added; otherwise the part keeps its
    // original bytes.
    if (ctx.stylesChanged && ctx.stylesDoc) {
        replacements.append({QStringLiteral("styles.xml"), writeEditXml(*ctx.stylesDoc)});
    }
    return encodeZip(ctx.package, replacements, true);
}

} // namespace orvel
