/*
 * Reads the paragraphs of a word processing package into editable models, and writes an edited
 * list back by patching the parsed XML in place. Both entry points build a Ctx, which opens the
 * zip, parses the document and style parts and walks the body into Para records. Saving pairs
 * those records with the edited list and changes text first, then paragraph properties, then run
 * marks and colour, so the pieces of a split paragraph all get their formatting. Para and Seg hold
 * node handles into the trees the Ctx owns, so they must not outlive it.
 */
#include "services/doc_edit/docx_flow.h"

#include "services/office/doc_edit_exception.h"
#include "services/office/edit_package.h"
#include "services/doc_edit/flow_markup.h"
#include "services/office/xml_util.h"
#include "services/doc_edit/text_edit.h"
#include "services/office/xml_walk.h"

#include <QHash>
#include <QSet>

#include <array>
#include <memory>
#include <string>

namespace orvel {

namespace {

constexpr const char* mainNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr int maxDepth = 512; // nesting of tables, controls and hyperlinks

// The schema makes paragraph properties a sequence, so a new child has to land among its siblings
// in this order. insertProp hands the list to insertOrdered for that.
constexpr std::array<std::string_view, 36> pPrOrder{
    "pStyle", "keepNext", "keepLines", "pageBreakBefore", "framePr", "widowControl", "numPr", "suppressLineNumbers",
    "pBdr", "shd", "tabs", "suppressAutoHyphens", "kinsoku", "wordWrap", "overflowPunct", "topLinePunct",
    "autoSpaceDE", "autoSpaceDN", "bidi", "adjustRightInd", "snapToGrid", "spacing", "ind", "contextualSpacing",
    "mirrorIndents", "suppressOverlap", "jc", "textDirection", "textAlignment", "textboxTightWrap", "outlineLvl",
    "divId", "cnfStyle", "rPr", "sectPr", "pPrChange"};

// The same kind of list for run properties, used whenever setRunProps writes a mark or a colour.
constexpr std::array<std::string_view, 39> rPrOrder{
    "rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps", "strike", "dstrike", "outline", "shadow",
    "emboss", "imprint", "noProof", "snapToGrid", "vanish", "webHidden", "color", "spacing", "w", "kern", "position",
    "sz", "szCs", "highlight", "u", "effect", "bdr", "shd", "fitText", "vertAlign", "rtl", "cs", "em", "lang",
    "eastAsianLayout", "specVanish", "oMath"};

// A temporary element that shows where a run or paragraph is to be cut. rebuild writes one for
// each line feed and cutForMarks puts them around a piece; splitRunAtMarkers removes the ones it
// cuts at.
constexpr const char* splitMarker = "orvel-split";

std::string_view localOf(const pugi::xml_node& node)
{
    return localNameOf(node.name());
}

[[noreturn]] void tooDeep()
{
    throw DocEditException(DocEditCode::corrupt, QStringLiteral("nesting too deep"));
}

// Finds the prefix the root element binds to the main namespace, so new elements match the
// existing ones. A declaration xmlns:x gives x, a plain xmlns gives an empty prefix, and without a
// match the usual w is assumed.
std::string prefixOfDocument(const pugi::xml_document& document)
{
    std::string prefix = "w";
    for (pugi::xml_attribute a = document.document_element().first_attribute(); a; a = a.next_attribute()) {
        if (std::string_view(a.value()) == mainNamespace) {
            prefix = prefixOf(a.name()) == "xmlns" ? std::string(localNameOf(a.name())) : std::string();
        }
    }
    return prefix;
}

// With prefix w the local name p becomes w:p; with an empty prefix it stays p.
std::string qualified(const std::string& prefix, std::string_view local)
{
    return prefix.empty() ? std::string(local) : prefix + ":" + std::string(local);
}

// What a title or heading style is called, and how it is written when the document lacks one. The
// numbers are in the units of the format: spacing in twentieths of a point, so 240 is 12 points,
// and size in half points, so 52 is 26 points. The outline level counts from zero.
struct StyleInfo {
    ParaStyle style;
    const char* name;
    // The id tried first; idFor lengthens it while another paragraph style already uses it.
    const char* firstId;
    bool keepNext;
    const char* before;
    const char* after;
    const char* outline; // nullptr: none
    const char* size;
};

const StyleInfo& infoOf(ParaStyle style)
{
    static const StyleInfo infos[] = {
        {ParaStyle::title, "title", "Title", false, "0", "120", nullptr, "52"},
        {ParaStyle::heading1, "heading 1", "Heading1", true, "240", "120", "0", "32"},
        {ParaStyle::heading2, "heading 2", "Heading2", true, "240", "120", "1", "26"},
    };
    for (const auto& info : infos) {
        if (info.style == style) {
            return info;
        }
    }
    // A style without a row, such as body, would get the title row here. setStyle therefore asks
    // for an id only when the style is not body.
    return infos[0];
}

// Declared ahead of its definition because Styles::shapingOf needs it.
bool flagOf(const pugi::xml_node& props, std::string_view name);

// Owns the parsed style part and a list of its paragraph styles, answers what a style id means,
// and adds a title or heading style when one is missing. Without a style part doc is null, the
// list is empty, and the lookups work from the id alone.
class Styles {
public:
    std::unique_ptr<pugi::xml_document> doc;
    QList<std::pair<QString, QString>> names; // id, lower-case name, in part order
    // Set once idFor has added an element, which makes docxSave write the style part back.
    bool changed = false;

    void parse(std::unique_ptr<pugi::xml_document> styles)
    {
        doc = std::move(styles);
        if (!doc) {
            return;
        }
        for (pugi::xml_node style = doc->document_element().first_child(); style; style = style.next_sibling()) {
            if (!hasLocalName(style, "style")) {
                continue;
            }
            const pugi::xml_attribute type = attrLocal(style, "type");
            const pugi::xml_attribute id = attrLocal(style, "styleId");
            // A style without a type counts as a paragraph style, the default of the format.
            // Character, table and numbering styles are left out, so idFor cannot pick one of them
            // for a paragraph.
            if ((type && std::string_view(type.value()) != "paragraph") || !id) {
                continue;
            }
            const QString name = fromXml(attrLocal(firstChild(style, "name"), "val").value()).toLower();
            const QString key = fromXml(id.value());
            // A repeated id keeps its first place in the list and takes the later name, so there
            // is one entry per id.
            bool replaced = false;
            for (auto& entry : names) {
                if (entry.first == key) {
                    entry.second = name;
                    replaced = true;
                }
            }
            if (!replaced) {
                names.append({key, name});
            }
        }
    }

    std::optional<QString> nameOf(const QString& id) const
    {
        for (const auto& entry : names) {
            if (entry.first == id) {
                return entry.second;
            }
        }
        return std::nullopt;
    }

    // What the paragraph style id, with the styles it is based on, gives
    // its paragraphs that a paragraph the editor shows as plain must not
    // take: a number or an outline level, an alignment off the start and a
    // right-to-left direction (the nearest style that sets one decides).
    struct Shaping {
        bool numbered = false;
        bool offStart = false;
        bool rtl = false;
    };
    // Follows the basedOn chain from the given style upwards. Numbering adds up over the whole
    // chain, while alignment and direction are settled by the first style that mentions them: a
    // left aligned style based on a centred one is not off the start.
    Shaping shapingOf(const char* id) const
    {
        Shaping shaping;
        bool aligned = false;
        bool directed = false;
        std::string current = id ? id : "";
        // The limit of 20 styles also ends a chain that loops back on itself.
        for (int depth = 0; doc && !current.empty() && depth < 20; ++depth) {
            pugi::xml_node found;
            for (pugi::xml_node style = doc->document_element().first_child(); style && !found;
                 style = style.next_sibling()) {
                if (hasLocalName(style, "style") && current == attrLocal(style, "styleId").value()) {
                    found = style;
                }
            }
            if (!found) {
                break;
            }
            if (const pugi::xml_node pPr = firstChild(found, "pPr")) {
                const pugi::xml_node outline = firstChild(pPr, "outlineLvl");
                // Outline level 9 means body text in this format, so it does not count as a
                // heading level. An outline element without a value does count.
                shaping.numbered = shaping.numbered || firstChild(pPr, "numPr")
                    || (outline && std::string_view(attrLocal(outline, "val").value()) != "9");
                // A bidi element that is switched off still sets directed, so a right-to-left
                // parent style further up no longer matters.
                if (const pugi::xml_node bidi = firstChild(pPr, "bidi"); bidi && !directed) {
                    directed = true;
                    shaping.rtl = flagOf(pPr, "bidi");
                }
                if (const pugi::xml_node jc = firstChild(pPr, "jc"); jc && !aligned) {
                    const std::string_view value = attrLocal(jc, "val").value();
                    aligned = true;
                    // A missing value, left and start all count as the start; centre, justified
                    // and right do not.
                    shaping.offStart = !(value.empty() || value == "left" || value == "start");
                }
            }
            current = attrLocal(firstChild(found, "basedOn"), "val").value();
        }
        return shaping;
    }

    // The style's name decides, not its id, because ids can be translated: berschrift1 with the
    // name heading 1 is still a heading. An id with no entry is compared in lower case, so
    // Heading1 becomes heading1, which is why both spellings are tested.
    ParaStyle kindOf(const char* id) const
    {
        if (!id || !*id) {
            return ParaStyle::body;
        }
        const QString key = fromXml(id);
        const QString name = nameOf(key).value_or(key.toLower());
        if (name == QLatin1String("title")) {
            return ParaStyle::title;
        }
        if (name == QLatin1String("heading 1") || name == QLatin1String("heading1")) {
            return ParaStyle::heading1;
        }
        if (name == QLatin1String("heading 2") || name == QLatin1String("heading2")) {
            return ParaStyle::heading2;
        }
        return ParaStyle::body;
    }

    // Prefers a style the document already has under the built-in name, so an edited paragraph
    // takes on the document's own look. Only when there is none does it make one.
    std::string idFor(ParaStyle style)
    {
        const StyleInfo& info = infoOf(style);
        const QString wanted = QString::fromLatin1(info.name);
        for (const auto& entry : names) {
            if (entry.second == wanted) {
                return toXmlString(entry.first);
            }
        }
        QString id = QString::fromLatin1(info.firstId);
        // The wanted id may belong to a paragraph style of another name. Title then becomes
        // TitleOrvel, and grows again if that is taken too.
        while (nameOf(id)) {
            id += QStringLiteral("Orvel");
        }
        // With no style part there is nowhere to define the style, so the bare id is returned.
        // kindOf still recognises it when read back, since Title and Heading1 match in lower case.
        if (!doc) {
            return toXmlString(id);
        }
        // The style part may bind a different prefix from the document part, so Ctx::prefix cannot
        // be used here.
        const std::string p = prefixOfDocument(*doc);
        const auto q = [&](std::string_view local) { return qualified(p, local); };
        const std::string idText = toXmlString(id);
        pugi::xml_node root = doc->document_element();
        pugi::xml_node element = makeElement(root, q("style"), {{q("type"), "paragraph"}, {q("styleId"), idText}});
        makeElement(element, q("name"), {{q("val"), info.name}});
        // The links to Normal are written only when that style exists, so they do not point at
        // nothing.
        if (nameOf(QStringLiteral("Normal"))) {
            makeElement(element, q("basedOn"), {{q("val"), "Normal"}});
            makeElement(element, q("next"), {{q("val"), "Normal"}});
        }
        makeElement(element, q("qFormat"));
        pugi::xml_node pPr = makeElement(element, q("pPr"));
        // These children are made in the order of pPrOrder, which is why they need no
        // insertOrdered.
        if (info.keepNext) {
            makeElement(pPr, q("keepNext"));
        }
        makeElement(pPr, q("spacing"), {{q("before"), info.before}, {q("after"), info.after}});
        if (info.outline) {
            makeElement(pPr, q("outlineLvl"), {{q("val"), info.outline}});
        }
        pugi::xml_node rPr = makeElement(element, q("rPr"));
        makeElement(rPr, q("b"));
        makeElement(rPr, q("sz"), {{q("val"), info.size}});
        // Listing the new style lets the next paragraph of the same kind find it, so one save adds
        // it once.
        names.append({id, wanted});
        changed = true;
        return idText;
    }
};

// A stretch of paragraph text together with the run it sits in and the child elements it was read
// from. One run can give several of these. text and nodes have to describe the same content,
// because rebuild replaces exactly these nodes with what the text says.
struct Seg : TextSeg {
    pugi::xml_node run;
    QList<pugi::xml_node> nodes;
};

// One paragraph of the body with what saving needs to know about it. The model is the state as
// read, and update compares the edited entry with it to find what changed.
struct Para {
    // Position among all the paragraphs collected, from 0. It stays -1 for a paragraph made during
    // saving, which update treats as new.
    int index = -1;
    pugi::xml_node element;
    bool inTable = false;
    std::optional<ParaLock> lock;
    QList<Seg> segments;
    // A section's settings live in the properties of its last paragraph, so removing that
    // paragraph would remove them as well. docxSave tests for this.
    bool hasSectPr = false;
    EditableParagraph model;
};

// What the elements around a paragraph say about it. walk passes it by value, so a flag set for
// one container reaches its contents but not its siblings.
struct Flags {
    bool inTable = false;
    bool inField = false;
    bool inRevision = false;
};

// An on/off property counts as on by being present, so b without a value is true. The values 0,
// false, off and none turn it off, the last being how an underline is switched off, and a missing
// element is false.
bool flagOf(const pugi::xml_node& props, std::string_view name)
{
    const pugi::xml_node child = props ? firstChild(props, name) : pugi::xml_node();
    if (!child) {
        return false;
    }
    const pugi::xml_attribute val = attrLocal(child, "val");
    if (!val) {
        return true;
    }
    const std::string_view v = val.value();
    return !(v == "0" || v == "false" || v == "off" || v == "none");
}

// Takes six hex digits and adds full opacity: FF5500 becomes 0xFFFF5500. The value auto has four
// letters, so it gives no colour, as does a missing element.
std::optional<std::uint32_t> colorOf(const pugi::xml_node& props)
{
    const pugi::xml_node color = props ? firstChild(props, "color") : pugi::xml_node();
    const QString val = fromXml(attrLocal(color, "val").value());
    if (val.size() != 6) {
        return std::nullopt;
    }
    bool ok = false;
    const uint rgb = val.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    return 0xFF000000u | rgb;
}

// An opened package with its parsed parts and the operations on them. Edits change the trees
// directly, so any list of segments gathered before a rebuild or a cut may no longer match the
// document and is gathered again.
class Ctx {
public:
    // A package without a usable main document part is refused as corrupt, while a missing style
    // part is accepted and leaves Styles empty. The prefix is read last because it needs the
    // parsed document.
    explicit Ctx(const QByteArray& bytes) : package(openEditZip(bytes))
    {
        if (!package.entries().entry(QStringLiteral("word/document.xml"))) {
            throw DocEditException(DocEditCode::corrupt, QStringLiteral("no word/document.xml"));
        }
        doc = parsePart(QStringLiteral("word/document.xml"));
        if (!doc) {
            throw DocEditException(DocEditCode::corrupt, QStringLiteral("no word/document.xml"));
        }
        styles.parse(parsePart(QStringLiteral("word/styles.xml")));
        prefix = prefixOfDocument(*doc);
    }

    EditPackage package;
    std::unique_ptr<pugi::xml_document> doc;
    Styles styles;
    std::string prefix;

    std::string q(std::string_view local) const { return qualified(prefix, local); }

    // Starts at the body with no flags set. The result is in document order and includes
    // paragraphs inside tables and locked ones, so an index means the same paragraph each time the
    // same bytes are read.
    QList<Para> collect()
    {
        const pugi::xml_node body = firstChild(doc->document_element(), "body");
        if (!body) {
            throw DocEditException(DocEditCode::corrupt, QStringLiteral("no w:body"));
        }
        QList<Para> paras;
        walk(body, Flags{}, paras, 0);
        return paras;
    }

    // Looks through the whole paragraph for content the editor cannot write back, turns that into
    // a lock, and then reads the text. flags arrives with what the surrounding elements set, so a
    // paragraph inside a content control is locked even when its own content is plain.
    Para build(pugi::xml_node element, int index, Flags flags)
    {
        Para para;
        para.index = index;
        para.element = element;
        para.inTable = flags.inTable;
        bool drawing = false;
        forEachXmlElement(element, [&](const pugi::xml_node& node) {
            const std::string_view local = localOf(node);
            if (isOneOf(local, {"drawing", "pict", "AlternateContent", "object"})) {
                drawing = true;
                return false;
            }
            // A ruby's reading and a symbol-font character are shown but kept as
            // they are, like a field: the editor has no way to write them back.
            if (isOneOf(local, {"fldSimple", "fldChar", "sdt", "instrText", "ruby", "sym"})) {
                flags.inField = true;
            } else if (isOneOf(local, {"ins", "del", "moveFrom", "moveTo", "moveFromRangeStart", "moveToRangeStart",
                                       "commentRangeStart", "commentRangeEnd", "commentReference", "rPrChange",
                                       "pPrChange"})) {
                flags.inRevision = true;
            }
            return true;
        });
        // The order ranks the reasons: a paragraph with both a picture and tracked changes is
        // reported as a drawing.
        if (drawing) {
            para.lock = ParaLock::drawing;
        } else if (flags.inField) {
            para.lock = ParaLock::field;
        } else if (flags.inRevision) {
            para.lock = ParaLock::revision;
        }
        const pugi::xml_node pPr = firstChild(element, "pPr");
        para.hasSectPr = pPr && firstChild(pPr, "sectPr");
        gather(element, para.segments, 0);
        // Comes last because the model is put together from the index, lock and segments set
        // above.
        para.model = modelOf(para);
        return para;
    }

    // Collects the text pieces in document order, going down through wrappers such as hyperlinks
    // and insertions to the runs inside. Deleted and moved-away text is skipped, so the paragraph
    // reads as if its tracked changes were accepted, and text inside drawings is left out.
    void gather(const pugi::xml_node& element, QList<Seg>& segments, int depth) const
    {
        // Each level is a recursive call, so a limit turns extreme nesting into a corrupt file
        // error before the stack runs out.
        if (depth > maxDepth) {
            tooDeep();
        }
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) {
                continue;
            }
            const std::string_view local = localOf(child);
            if (local == "r") {
                gatherRun(child, segments);
            } else if (!isOneOf(local, {"pPr", "del", "moveFrom", "pict", "drawing", "object", "AlternateContent",
                                        "txbxContent", "rPr", "instrText"})) {
                gather(child, segments, depth + 1);
            }
        }
    }

    // Turns the children of a run into text, one control character for each break or tab, and
    // remembers which elements the text came from. rebuild does the reverse, so the two have to
    // agree on the characters. A run with no text content gives no piece.
    static void gatherRun(const pugi::xml_node& run, QList<Seg>& segments)
    {
        Seg piece;
        piece.run = run;
        const auto close = [&]() {
            if (!piece.nodes.isEmpty()) {
                segments.append(piece);
            }
            piece = Seg{};
            piece.run = run;
        };
        for (pugi::xml_node child = run.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) {
                continue;
            }
            const std::string_view local = localOf(child);
            if (local == "t") {
                QString text = innerTextOf(child);
                // A raw line end inside a text element is read as a line break, 0x0B, because 0x0A
                // in edited text asks for a new paragraph. The pair is replaced first; otherwise
                // it would count as two breaks.
                text.replace(QStringLiteral("\r\n"), QString(QChar(0x0B)));
                text.replace(u'\r', QChar(0x0B));
                text.replace(u'\n', QChar(0x0B));
                piece.nodes.append(child);
                piece.text += text;
            } else if (local == "tab") {
                piece.nodes.append(child);
                piece.text += QChar(0x09);
            } else if (local == "br") {
                const std::string_view type = attrLocal(child, "type").value();
                piece.nodes.append(child);
                piece.text += (type == "page" || type == "column") ? QChar(0x0C) : QChar(0x0B);
            } else if (local == "cr") {
                piece.nodes.append(child);
                piece.text += QChar(0x0B);
            } else if (local == "noBreakHyphen") {
                piece.nodes.append(child);
                // The non-breaking hyphen is an element here and the character U+2011 in the
                // editor; rebuild turns it back.
                piece.text += QChar(0x2011);
            } else if (local == "sym") {
                bool ok = false;
                const uint code = fromXml(attrLocal(child, "char").value()).toUInt(&ok, 16);
                piece.nodes.append(child);
                // A code that is no valid character adds no text, but its element still belongs to
                // the piece.
                if (ok && code >= 0x20 && code <= 0x10FFFF && !QChar::isSurrogate(code) && !QChar::isNonCharacter(code))
                    piece.text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            } else if (local == "ruby") {
                // The base text reads in the paragraph; the reading above it does not.
                piece.nodes.append(child);
                const pugi::xml_node base = firstChild(child, "rubyBase");
                for (pugi::xml_node baseRun = base.first_child(); baseRun; baseRun = baseRun.next_sibling()) {
                    if (baseRun.type() != pugi::node_element || localOf(baseRun) != "r")
                        continue;
                    for (pugi::xml_node t = baseRun.first_child(); t; t = t.next_sibling()) {
                        if (t.type() == pugi::node_element && localOf(t) == "t")
                            piece.text += innerTextOf(t);
                    }
                }
            } else if (local != "rPr") {
                // An element with no text form ends the piece. Text, a footnote reference and more
                // text give two pieces, so rewriting either side leaves the reference where it is.
                close();
            }
        }
        close();
    }

    // Describes the paragraph as the editor shows it. Bold, italic, underline and colour come from
    // the properties of the runs themselves; what a style adds is not looked up. The values per
    // run are folded by sameOf into one for the paragraph, and the runs list keeps the detail.
    EditableParagraph modelOf(const Para& para) const
    {
        EditableParagraph model;
        model.index = para.index;
        model.inTable = para.inTable;
        model.lock = para.lock;
        for (const Seg& seg : para.segments) {
            model.text += seg.text;
        }
        const pugi::xml_node pPr = firstChild(para.element, "pPr");
        model.style = styles.kindOf(pPr ? attrLocal(firstChild(pPr, "pStyle"), "val").value() : nullptr);
        const std::string_view jc = pPr ? attrLocal(firstChild(pPr, "jc"), "val").value() : "";
        // A missing or unknown value reads as start, and distribute is shown as justified.
        model.align = jc == "center"                     ? ParaAlign::center
                      : (jc == "both" || jc == "distribute") ? ParaAlign::justify
                      : (jc == "right" || jc == "end")    ? ParaAlign::end
                                                          : ParaAlign::start;
        model.rtl = pPr && firstChild(pPr, "bidi") ? flagOf(pPr, "bidi") : false;
        // With no text there is no run to ask, so the marks come from the paragraph mark.
        // applyText copies the same properties into the first run, so typed text looks as
        // announced here.
        if (para.segments.isEmpty()) {
            const pugi::xml_node mark = pPr ? firstChild(pPr, "rPr") : pugi::xml_node();
            model.bold = flagOf(mark, "b");
            model.italic = flagOf(mark, "i");
            model.underline = flagOf(mark, "u");
            return model;
        }
        QList<std::optional<bool>> bold, italic, underline;
        QList<std::optional<std::uint32_t>> colors;
        for (const Seg& seg : para.segments) {
            const pugi::xml_node rPr = firstChild(seg.run, "rPr");
            bold.append(flagOf(rPr, "b"));
            italic.append(flagOf(rPr, "i"));
            underline.append(flagOf(rPr, "u"));
            colors.append(colorOf(rPr));
        }
        model.bold = sameOf(bold);
        model.italic = sameOf(italic);
        model.underline = sameOf(underline);
        model.colorArgb = sameOf(colors);
        // Pieces can exist without any text, for example from an empty text element, and then
        // there are no runs to describe. Otherwise the run lengths, counted in UTF-16 units, add
        // up to the length of the text.
        if (!model.text.isEmpty()) {
            ParagraphChanges changes;
            changes.runs = QList<TextRun>();
            for (const Seg& seg : para.segments) {
                changes.runs->append(marksOf(seg.run));
                changes.runs->last().length = int(seg.text.size());
            }
            model = model.copyWith(changes);
        }
        return model;
    }

    // The length of 0 is a placeholder: modelOf fills it in, and the comparisons of marks do not
    // read it.
    static TextRun marksOf(const pugi::xml_node& run)
    {
        const pugi::xml_node rPr = firstChild(run, "rPr");
        return TextRun{0, flagOf(rPr, "b"), flagOf(rPr, "i"), flagOf(rPr, "u")};
    }

    // Brings the paragraph in line with the edited entry and returns the elements it now takes up:
    // the original alone, or several when the new text holds line feeds. A locked or unchanged
    // paragraph is returned untouched.
    QList<pugi::xml_node> update(Para& para, const EditableParagraph& edited)
    {
        if (para.lock || sameFormatting(para.model, edited)) {
            return {para.element};
        }
        const bool isNew = para.index < 0;
        QList<pugi::xml_node> elements{para.element};
        // The text goes first because it decides how many elements there are; the properties below
        // are then set on each of them.
        if (edited.text != para.model.text) {
            elements = applyText(para, edited.text);
        }
        // An entry without a colour asks for no change, so runs of different colours keep theirs.
        const bool colorChange = edited.colorArgb && edited.colorArgb != para.model.colorArgb;
        for (pugi::xml_node element : elements) {
            if (edited.style != para.model.style) {
                setStyle(element, edited.style);
            }
            // A paragraph from create is already plain, so start alignment here and left-to-right
            // below need no element of their own.
            if (edited.align != para.model.align && !(isNew && edited.align == ParaAlign::start)) {
                setAlign(element, edited.align);
            }
            if (edited.rtl != para.model.rtl && (!isNew || edited.rtl)) {
                setBidi(element, edited.rtl);
            }
        }
        // May cut runs in two, so it comes before the colour step, which gathers the runs afresh
        // and reaches the new ones too.
        applyMarks(elements, edited);
        if (colorChange) {
            for (pugi::xml_node element : elements) {
                QList<Seg> pieces;
                gather(element, pieces, 0);
                QList<pugi::xml_node> runs;
                for (const Seg& piece : pieces) {
                    // Several pieces can share one run, which needs its colour set once.
                    if (!runs.contains(piece.run)) {
                        runs.append(piece.run);
                    }
                }
                for (pugi::xml_node run : runs) {
                    setRunProps(run, std::nullopt, std::nullopt, std::nullopt, edited.colorArgb);
                }
            }
        }
        return elements;
    }

    // Gives every character the marks the edited paragraph asks for. A run
    // whose characters all keep theirs is left as it is; one whose
    // characters need different marks is cut into runs of one marking each
    // (copies of its properties), and only the cut runs get marks set.
    void applyMarks(const QList<pugi::xml_node>& elements, const EditableParagraph& edited)
    {
        // Gathered anew, because applyText may have replaced nodes and split the paragraph since
        // para.segments was read.
        QList<QList<Seg>> perElement;
        QString joined;
        for (qsizetype k = 0; k < elements.size(); ++k) {
            QList<Seg> pieces;
            gather(elements[k], pieces, 0);
            if (k > 0) {
                // The line feed stands for the split between two elements, which keeps positions
                // equal to those in the edited text. For ab and cd the second element starts at 3.
                joined += QChar(0x0A);
            }
            for (const Seg& piece : pieces) {
                joined += piece.text;
            }
            perElement.append(pieces);
        }
        QList<TextRun> wanted = edited.runsOrWhole();
        // The text written can differ from the text asked for, since rebuild drops characters XML
        // cannot hold. The marks are then shifted to fit what is really there.
        if (joined != edited.text) {
            wanted = runsAfterTextEdit(edited.text, wanted, joined);
        }
        const QList<TextRun> units = marksPerUnit(wanted);
        // The steps below index units by position in joined, so without one entry per unit they
        // would read out of range.
        if (units.size() != joined.size()) {
            return;
        }
        int base = 0;
        for (qsizetype k = 0; k < elements.size(); ++k) {
            QList<Seg>& pieces = perElement[k];
            QList<int> starts;
            int at = base;
            for (const Seg& piece : pieces) {
                starts.append(at);
                at += int(piece.text.size());
            }
            // Goes backwards because a cut moves what follows it into new runs. Earlier pieces
            // stay in the original run, so their handles still hold when their turn comes.
            for (qsizetype s = pieces.size() - 1; s >= 0; --s) {
                cutForMarks(pieces[s], units, starts[s]);
            }
            QList<Seg> cut;
            // The cuts have made new runs, so the pieces are read again before marks are set on
            // them.
            gather(elements[k], cut, 0);
            at = base;
            for (const Seg& piece : cut) {
                const int length = int(piece.text.size());
                if (length > 0) {
                    bool uniform = true;
                    for (int c = at + 1; c < at + length; ++c) {
                        uniform = uniform && units[c].sameMarks(units[at]);
                    }
                    const TextRun had = marksOf(piece.run);
                    const TextRun& want = units[at];
                    const auto change = [](const std::optional<bool>& w, const std::optional<bool>& h) {
                        return w && w != h ? w : std::nullopt;
                    };
                    // A piece whose characters want different marks can remain when none of them
                    // needed a change; its run is left alone.
                    if (uniform && needsMarks(want, had)) {
                        setRunProps(piece.run, change(want.bold, had.bold), change(want.italic, had.italic),
                                    change(want.underline, had.underline), std::nullopt);
                    }
                }
                at += length;
            }
            // The extra one steps over the line feed that joins two elements.
            base = at + 1;
        }
    }

    // A mark left unset in want asks for nothing, so it cannot force a change.
    static bool needsMarks(const TextRun& want, const TextRun& had)
    {
        return (want.bold && want.bold != had.bold) || (want.italic && want.italic != had.italic)
               || (want.underline && want.underline != had.underline);
    }

    // Cuts the piece's run where the marks asked for its characters change,
    // and around the piece when the run holds more, once some character
    // needs marks the run does not have.
    void cutForMarks(Seg& piece, const QList<TextRun>& units, int start)
    {
        const int length = int(piece.text.size());
        if (length == 0) {
            return;
        }
        const TextRun had = marksOf(piece.run);
        bool needed = false;
        // Offsets within the piece where the marks change. For abcd with bold on the last two
        // characters this holds 2, the text becomes ab, line feed, cd, and the run ends up as two.
        QList<int> inner;
        for (int c = 0; c < length; ++c) {
            needed = needed || needsMarks(units[start + c], had);
            if (c > 0 && !units[start + c].sameMarks(units[start + c - 1])) {
                inner.append(c);
            }
        }
        if (!needed) {
            return;
        }
        pugi::xml_node run = piece.run;
        QList<pugi::xml_node> markers;
        if (!inner.isEmpty()) {
            QString marked = piece.text;
            // Inserting from the end keeps the smaller offsets right.
            for (qsizetype i = inner.size() - 1; i >= 0; --i) {
                marked.insert(inner[i], QChar(0x0A));
            }
            // gatherRun reads line ends as 0x0B, so a line feed is free to serve as the cut mark.
            // rebuild also replaces piece.nodes, which the steps below rely on.
            piece.text = marked;
            markers = rebuild(piece);
        }
        if (piece.nodes.isEmpty()) {
            return;
        }
        // Tells whether a node is run content outside this piece; the properties and the split
        // markers do not count.
        const auto isOther = [&](const pugi::xml_node& node) {
            return node.type() == pugi::node_element && localOf(node) != "rPr"
                   && std::string_view(node.name()) != splitMarker;
        };
        bool before = false;
        for (pugi::xml_node n = piece.nodes.first().previous_sibling(); n && !before; n = n.previous_sibling()) {
            before = isOther(n);
        }
        bool after = false;
        for (pugi::xml_node n = piece.nodes.last().next_sibling(); n && !after; n = n.next_sibling()) {
            after = isOther(n);
        }
        // Properties hold for a whole run, so the piece has to be alone in its run before marks
        // are set. Otherwise the text beside it would change as well.
        if (before) {
            run.insert_child_before(splitMarker, piece.nodes.first());
        }
        if (after) {
            run.insert_child_after(splitMarker, piece.nodes.last());
        }
        splitRunAtMarkers(run);
    }

    // Moves what follows each split marker among run's children into a
    // new run with run's properties, placed after it.
    static void splitRunAtMarkers(pugi::xml_node run)
    {
        // The children are listed first because the loop moves and removes them.
        QList<pugi::xml_node> children;
        for (pugi::xml_node child = run.first_child(); child; child = child.next_sibling()) {
            children.append(child);
        }
        pugi::xml_node current = run;
        for (pugi::xml_node child : children) {
            if (child.type() == pugi::node_element && std::string_view(child.name()) == splitMarker) {
                // The copy is made under the parent and then moved behind the current run, so the
                // parts keep their order. Properties, a, marker, b, marker, c become three runs
                // with a, b and c, each with the properties; a stays in the original run, so
                // handles to that run remain valid.
                pugi::xml_node next = cloneInner(run, run.parent());
                run.parent().insert_move_after(next, current);
                child.parent().remove_child(child);
                current = next;
            } else if (current != run) {
                current.append_move(child);
            }
        }
    }

    // Compares what a save can write. When all of it matches, update leaves the paragraph's XML as
    // it is.
    static bool sameFormatting(const EditableParagraph& a, const EditableParagraph& b)
    {
        return a.text == b.text && a.style == b.style && a.align == b.align && a.bold == b.bold && a.italic == b.italic
               && a.underline == b.underline && a.colorArgb == b.colorArgb && a.rtl == b.rtl && a.runs == b.runs;
    }

    QList<pugi::xml_node> applyText(Para& para, const QString& newText)
    {
        QList<Seg> pieces = para.segments;
        // An empty paragraph has no piece to patch, so it gets a run with the look of its
        // paragraph mark and a piece without nodes for rebuild to fill.
        if (pieces.isEmpty()) {
            pugi::xml_node run = makeElement(para.element, q("r"));
            const pugi::xml_node pPr = firstChild(para.element, "pPr");
            if (const pugi::xml_node mark = pPr ? firstChild(pPr, "rPr") : pugi::xml_node()) {
                run.append_copy(mark);
            }
            Seg empty;
            empty.run = run;
            pieces.append(empty);
        }
        const QList<pugi::xml_node> markers = patchSegments(pieces, newText, [this](Seg& s) { return rebuild(s); });
        // The two copy functions divide the work of a split: clonePara makes the next paragraph,
        // and cloneInner repeats the run and any hyperlink or other wrapper that the cut goes
        // through.
        const QList<pugi::xml_node> result = splitAtMarkers(para.element, markers, cloneInner, clonePara);
        // A split at the very start or end of a run, or the removal of its whole text, can leave a
        // run with nothing but properties.
        for (const pugi::xml_node& element : result) {
            dropEmptyRuns(element);
        }
        return result;
    }

    // Copies the shell of an element without its content. For a run the properties come along, so
    // text moved into the copy looks the same.
    static pugi::xml_node cloneInner(const pugi::xml_node& original, pugi::xml_node parent)
    {
        pugi::xml_node copy = copyNameAndAttributes(original, parent);
        if (localOf(original) == "r") {
            if (const pugi::xml_node rPr = firstChild(original, "rPr")) {
                copy.append_copy(rPr);
            }
        }
        return copy;
    }

    // Makes the paragraph that follows a split, with the original's properties but no content.
    // Attributes are not copied, so an id on the original does not appear twice. Section settings
    // and the record of a property change stay with the original; copied, they would add a second
    // section break and a second tracked change.
    static pugi::xml_node clonePara(const pugi::xml_node& original, pugi::xml_node parent)
    {
        pugi::xml_node copy = makeElement(parent, original.name());
        if (const pugi::xml_node pPr = firstChild(original, "pPr")) {
            pugi::xml_node props = copy.append_copy(pPr);
            for (const char* drop : {"sectPr", "pPrChange"}) {
                while (pugi::xml_node child = firstChild(props, drop)) {
                    props.remove_child(child);
                }
            }
        }
        return copy;
    }

    // Writes the piece's text as new elements in place of its old ones and returns the split
    // markers among them. For a, tab, b it makes a text element, a tab and another text element.
    // Afterwards piece.nodes lists the new elements, markers included.
    QList<pugi::xml_node> rebuild(Seg& piece)
    {
        pugi::xml_node run = piece.run;
        QList<pugi::xml_node> made;
        QList<pugi::xml_node> markers;
        QString buffer;
        const auto flush = [&]() {
            if (buffer.isEmpty()) {
                return;
            }
            // Without the preserve attribute a reader may drop spaces at the start and end of the
            // text.
            pugi::xml_node t = makeElement(run, q("t"), {{"xml:space", "preserve"}});
            t.append_child(pugi::node_pcdata).set_value(toXmlString(buffer).c_str());
            made.append(t);
            buffer.clear();
        };
        const QString& text = piece.text;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x2011) {
                flush();
                if (c == 0x09) {
                    made.append(makeElement(run, q("tab")));
                } else if (c == 0x0A) {
                    const pugi::xml_node marker = makeElement(run, splitMarker);
                    made.append(marker);
                    markers.append(marker);
                } else if (c == 0x0B) {
                    made.append(makeElement(run, q("br")));
                } else if (c == 0x0C) {
                    made.append(makeElement(run, q("br"), {{q("type"), "page"}}));
                } else {
                    made.append(makeElement(run, q("noBreakHyphen")));
                }
                continue;
            }
            // A valid pair is copied whole. Half a pair is dropped, since it cannot be written as
            // UTF-8.
            if (QChar::isHighSurrogate(c)) {
                if (i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                    buffer += text[i];
                    buffer += text[i + 1];
                    ++i;
                }
                continue;
            }
            // XML 1.0 forbids these control characters and the two noncharacters, and one of them
            // would make the part unreadable. Tab and the breaks were turned into elements above.
            if (c < 0x20 || c == 0xFFFE || c == 0xFFFF || QChar::isLowSurrogate(c)) {
                continue;
            }
            buffer += text[i];
        }
        flush();
        // The new elements were made directly under the run, so they still have to take the place
        // of the old ones among its other children.
        replaceSegmentNodes(run, piece.nodes, made);
        piece.nodes = made;
        return markers;
    }

    // Removes runs that hold nothing besides properties and white space between elements. Any
    // other child, even an empty text element, keeps the run. The runs are collected first and
    // removed after the walk, so the walk does not lose its place.
    static void dropEmptyRuns(pugi::xml_node element)
    {
        QList<pugi::xml_node> empty;
        forEachXmlElement(element, [&](const pugi::xml_node& node) {
            if (localOf(node) != "r") {
                return true;
            }
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                if (child.type() == pugi::node_element && localOf(child) == "rPr") {
                    continue;
                }
                if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
                    && fromXml(child.value()).trimmed().isEmpty()) {
                    continue;
                }
                return true;
            }
            empty.append(node);
            return true;
        });
        for (pugi::xml_node run : empty) {
            run.parent().remove_child(run);
        }
    }

    pugi::xml_node ensurePPr(pugi::xml_node paragraph)
    {
        pugi::xml_node pPr = firstChild(paragraph, "pPr");
        if (!pPr) {
            // The properties have to be the first child of a paragraph, hence the prepend.
            pPr = paragraph.prepend_child(pugi::node_element);
            pPr.set_name(q("pPr").c_str());
        }
        return pPr;
    }

    // Loops so that a repeated property goes entirely and cannot compete with the value written
    // next.
    static void removeAll(pugi::xml_node parent, std::string_view local)
    {
        while (pugi::xml_node child = firstChild(parent, local)) {
            parent.remove_child(child);
        }
    }

    // Does not look for an existing property of the same name, so callers remove the old one
    // first.
    void insertProp(pugi::xml_node parent, std::string_view local, XmlAttrs attrs, std::span<const std::string_view> order)
    {
        insertOrdered(parent, makeElement(parent, q(local), attrs), order);
    }

    // Body text is the absence of a style reference, so for body nothing is written after the
    // removal.
    void setStyle(pugi::xml_node paragraph, ParaStyle style)
    {
        pugi::xml_node pPr = ensurePPr(paragraph);
        removeAll(pPr, "pStyle");
        if (style != ParaStyle::body) {
            const std::string id = styles.idFor(style);
            insertProp(pPr, "pStyle", {{q("val"), id}}, pPrOrder);
        }
    }

    // Start alignment is written out as left rather than left off, because the paragraph's style
    // could otherwise bring in its own alignment.
    void setAlign(pugi::xml_node paragraph, ParaAlign align)
    {
        pugi::xml_node pPr = ensurePPr(paragraph);
        removeAll(pPr, "jc");
        const char* value = align == ParaAlign::center ? "center"
                            : align == ParaAlign::end  ? "right"
                            : align == ParaAlign::justify ? "both"
                                                          : "left";
        insertProp(pPr, "jc", {{q("val"), value}}, pPrOrder);
    }

    void setBidi(pugi::xml_node paragraph, bool rtl)
    {
        pugi::xml_node pPr = ensurePPr(paragraph);
        removeAll(pPr, "bidi");
        if (rtl) {
            insertProp(pPr, "bidi", {}, pPrOrder);
        } else {
            // An explicit 0 overrides a right-to-left direction coming from the style, which a
            // missing element would let through.
            insertProp(pPr, "bidi", {{q("val"), "0"}}, pPrOrder);
        }
    }

    void setRunProps(pugi::xml_node run, std::optional<bool> bold, std::optional<bool> italic,
                     std::optional<bool> underline, std::optional<std::uint32_t> color)
    {
        // Like the paragraph's properties, those of a run have to be its first child. An argument
        // without a value leaves that property as it is.
        pugi::xml_node rPr = firstChild(run, "rPr");
        if (!rPr) {
            rPr = run.prepend_child(pugi::node_element);
            rPr.set_name(q("rPr").c_str());
        }
        // Writes the plain property and its complex script twin together, so Arabic or Hebrew text
        // in the run follows the mark too. Off is written as 0 because a missing element would let
        // a bold or italic style show through.
        const auto setPair = [&](std::optional<bool> value, std::string_view a, std::string_view b) {
            if (!value) {
                return;
            }
            removeAll(rPr, a);
            removeAll(rPr, b);
            for (const auto name : {a, b}) {
                if (*value) {
                    insertProp(rPr, name, {}, rPrOrder);
                } else {
                    insertProp(rPr, name, {{q("val"), "0"}}, rPrOrder);
                }
            }
        };
        setPair(bold, "b", "bCs");
        setPair(italic, "i", "iCs");
        if (underline) {
            removeAll(rPr, "u");
            insertProp(rPr, "u", {{q("val"), *underline ? "single" : "none"}}, rPrOrder);
        }
        if (color) {
            // Removing the whole element also drops any theme colour on it, which would win over
            // the plain value.
            removeAll(rPr, "color");
            // The opacity is masked off and the rest padded to six digits: 0xFF00AB0C is written
            // as 00AB0C.
            const std::string hex = QStringLiteral("%1").arg(*color & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper().toStdString();
            insertProp(rPr, "color", {{q("val"), hex}}, rPrOrder);
        }
    }

    // Makes an empty paragraph behind the anchor, taking over those of its properties that suit
    // plain body text. Without an anchor the paragraph goes to the front of the body.
    pugi::xml_node create(pugi::xml_node anchor, bool nextInTable, bool previousInTable)
    {
        pugi::xml_node body = firstChild(doc->document_element(), "body");
        pugi::xml_node paragraph = makeElement(body, q("p"));
        if (anchor) {
            if (const pugi::xml_node pPr = firstChild(anchor, "pPr")) {
                // The editor shows a plain paragraph aligned to the start,
                // left to right: no numbering, outline level, alignment or
                // direction of the anchor's, nor the indentation that goes
                // with its number.
                pugi::xml_node copy = paragraph.append_copy(pPr);
                // Noted before the numbering is removed, because it later decides whether the
                // indentation goes too.
                bool numbered = bool(firstChild(copy, "numPr"));
                for (const char* drop : {"numPr", "sectPr", "pPrChange", "rPr", "jc", "outlineLvl", "bidi"}) {
                    removeAll(copy, drop);
                }
                if (const pugi::xml_node pStyle = firstChild(copy, "pStyle")) {
                    // The id points into the style element, so its uses have to come before that
                    // element is removed.
                    const char* id = attrLocal(pStyle, "val").value();
                    const Styles::Shaping shaping = styles.shapingOf(id);
                    // A paragraph added behind a heading or a numbered style becomes body text by
                    // losing the style reference. Treating it as numbered also drops the
                    // indentation.
                    if (styles.kindOf(id) != ParaStyle::body || shaping.numbered) {
                        numbered = true;
                        copy.remove_child(pStyle);
                    } else {
                        // the body style stays, aligned and directed as the editor shows
                        if (shaping.rtl) {
                            insertProp(copy, "bidi", {{q("val"), "0"}}, pPrOrder);
                        }
                        if (shaping.offStart) {
                            insertProp(copy, "jc", {{q("val"), "left"}}, pPrOrder);
                        }
                    }
                }
                if (numbered) {
                    removeAll(copy, "ind");
                }
                // Properties with nothing left in them are removed again.
                if (!copy.first_child() && !copy.first_attribute()) {
                    paragraph.remove_child(copy);
                }
            }
        }
        if (!anchor) {
            body.prepend_move(paragraph);
            return paragraph;
        }
        pugi::xml_node at = anchor;
        // When the anchor is in a table and the next paragraph is not, the new one belongs behind
        // the table, not in its last cell. The loop runs up to the root without stopping, so with
        // nested tables the outermost one wins.
        if (previousInTable && !nextInTable) {
            for (pugi::xml_node up = anchor.parent(); up; up = up.parent()) {
                if (hasLocalName(up, "tbl")) {
                    at = up;
                }
            }
        }
        at.parent().insert_move_after(paragraph, at);
        return paragraph;
    }

private:
    // Gives null when the package has no such part, which the constructor treats as an error for
    // the document but not for the styles. A leading byte order mark is cut off before parsing.
    std::unique_ptr<pugi::xml_document> parsePart(const QString& name) const
    {
        std::optional<QString> text = zipText(package, name);
        if (!text) {
            return nullptr;
        }
        if (text->startsWith(QChar(0xFEFF))) {
            text->remove(0, 1);
        }
        return parseEditXml(*text);
    }

    // Finds the paragraphs in document order and notes which containers surround them. It does not
    // go into a paragraph, so those inside a text box are not listed on their own. Elements not
    // named here, such as the section settings at the end of the body, are passed over.
    void walk(const pugi::xml_node& parent, Flags flags, QList<Para>& paras, int depth)
    {
        if (depth > maxDepth) {
            tooDeep();
        }
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) {
                continue;
            }
            const std::string_view local = localOf(child);
            if (local == "p") {
                // The index is the number of paragraphs found so far, so it equals the position in
                // the list.
                paras.append(build(child, int(paras.size()), flags));
            } else if (isOneOf(local, {"tbl", "tr", "tc"})) {
                Flags inner = flags;
                inner.inTable = true;
                walk(child, inner, paras, depth + 1);
            } else if (isOneOf(local, {"sdt", "sdtContent"})) {
                // Everything inside a content control ends up locked as a field, however deep it
                // lies.
                Flags inner = flags;
                inner.inField = true;
                walk(child, inner, paras, depth + 1);
            } else if (isOneOf(local, {"ins", "del", "moveFrom", "moveTo"})) {
                Flags inner = flags;
                inner.inRevision = true;
                walk(child, inner, paras, depth + 1);
            } else if (isOneOf(local, {"customXml", "smartTag"})) {
                // These wrappers carry no meaning for editing, so the flags pass through
                // unchanged.
                walk(child, flags, paras, depth + 1);
            }
        }
    }
};

} // namespace

// The Ctx ends with this call, so what is returned are the models, without the node handles.
QList<EditableParagraph> docxParagraphs(const QByteArray& bytes)
{
    Ctx ctx(bytes);
    return paragraphModels(ctx.collect());
}

// Parses the original bytes again instead of keeping state from the first read. That works because
// collect numbers the paragraphs of the same bytes in the same way, so the indexes in the edited
// list still fit.
QByteArray docxSave(const QByteArray& bytes, const QList<EditableParagraph>& paragraphs)
{
    Ctx ctx(bytes);
    QList<Para> paras = ctx.collect();
    // The functions passed in say which paragraphs are special, how one is removed, how one is
    // updated and how a new one is made. The update gives back the last element, so that a
    // paragraph added after a split one can follow its final piece.
    applyWorkingList(
        paras, paragraphs, [](const Para& para) { return para.inTable || para.lock || para.hasSectPr; },
        [](const Para& para) { para.element.parent().remove_child(para.element); },
        [&](Para& para, const EditableParagraph& entry) { return ctx.update(para, entry).last(); },
        [&](pugi::xml_node previous, bool nextInTable, bool previousInTable) {
            Para made;
            made.element = ctx.create(previous, nextInTable, previousInTable);
            // update compares against the model, so a new paragraph needs its segments and model
            // read from the fresh element. Its index is left at -1.
            ctx.gather(made.element, made.segments, 0);
            made.model = ctx.modelOf(made);
            return made;
        });
    ZipReplacements replacements{{QStringLiteral("word/document.xml"), writeEditXml(*ctx.doc)}};
    // The style part is written again only when idFor has added to it; otherwise it is not among
    // the replacements.
    if (ctx.styles.changed && ctx.styles.doc) {
        replacements.append({QStringLiteral("word/styles.xml"), writeEditXml(*ctx.styles.doc)});
    }
    return encodeZip(ctx.package, replacements);
}

} // namespace orvel
