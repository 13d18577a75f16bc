/*
 * Turns OpenDocument texts and presentations into the display model. The package is opened and
 * checked for encryption, its XML parts are parsed, and Styles gathers the named styles; Builder
 * then walks the content tree and emits blocks, asking Styles for looks, directions and list
 * labels. Builder carries the running state of one parse: the block count, the picture totals, the
 * truncated flag and the text boxes waiting for their paragraph. Depth and block limits cut
 * content off and set truncated instead of failing. A document path ending in .rtf goes to the RTF
 * reader instead.
 */
#include "services/office/odf_reader.h"

#include "services/office/rtf_reader.h"
#include "services/office/xml_util.h"
#include "services/office/xml_walk.h"

#include <QRegularExpression>

#include <pugixml.hpp>

#include <cstring>
#include <memory>

namespace orvel {

namespace {

// The part of a qualified name after its first ":" when that colon follows
// at least one character.
std::string_view localName(const char* name)
{
    // Gives "p" for "text:p" and leaves ":p" as it is. The view points into the caller's buffer,
    // so it must not outlive the parsed document.
    const char* colon = std::strchr(name, ':');
    if (colon && colon != name) {
        return std::string_view(colon + 1);
    }
    return std::string_view(name);
}

bool named(const pugi::xml_node& node, std::string_view local) { return localName(node.name()) == local; }

// Compares the whole qualified name without building a string. The size test goes first so that
// the index and the substr calls after it stay in range. Prefixes are compared as written, not
// resolved through namespace declarations.
bool prefixed(const pugi::xml_node& node, std::string_view prefix, std::string_view local)
{
    const std::string_view name(node.name());
    return name.size() == prefix.size() + 1 + local.size() && name.substr(0, prefix.size()) == prefix
        && name[prefix.size()] == ':' && name.substr(prefix.size() + 1) == local;
}

QString attrText(const pugi::xml_node& node, const char* name)
{
    const pugi::xml_attribute attribute = node.attribute(name);
    return attribute ? QString::fromUtf8(attribute.value()) : QString();
}

// Keeps a missing attribute apart from an empty one, which attrText does not. List formats depend
// on this: an empty num-format means no number, a missing one means digits.
std::optional<QString> attrOpt(const pugi::xml_node& node, const char* name)
{
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
        return std::nullopt;
    }
    return QString::fromUtf8(attribute.value());
}

std::optional<int> attrInt(const pugi::xml_node& node, const char* name)
{
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
        return std::nullopt;
    }
    bool ok = false;
    // Text that is not a whole number, such as "2cm", or that does not fit an int counts as a
    // missing attribute, so callers need only one fallback.
    const int value = QByteArray(attribute.value()).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

pugi::xml_node findFirst(const pugi::xml_node& root, std::string_view prefix, std::string_view local)
{
    // Stays a null node when nothing matches; the parse functions test for that.
    pugi::xml_node found;
    forEachXmlElement(root, [&](const pugi::xml_node& node) {
        if (prefixed(node, prefix, local)) {
            found = node;
            return false;
        }
        return true;
    });
    return found;
}

// Throws rather than returning null. The kind of problem matters to openWithStyles: missing text
// and malformed XML are corrupt, while an internal subset is refused as failed before the parser
// sees the text.
std::unique_ptr<pugi::xml_document> parseXml(const std::optional<QString>& text)
{
    if (!text) {
        throw OfficePreviewException(OfficePreviewProblem::corrupt);
    }
    if (declaresInternalSubset(*text)) {
        throw OfficePreviewException(OfficePreviewProblem::failed, QStringLiteral("declared entities are not read"));
    }
    auto document = std::make_unique<pugi::xml_document>();
    const QByteArray utf8 = text->toUtf8();
    // parse_ws_pcdata keeps text nodes that hold only white space; without it the blank between
    // two neighbouring spans would be lost. load_buffer copies its input, so utf8 may go away when
    // this function returns.
    const pugi::xml_parse_result result
        = document->load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!result) {
        throw OfficePreviewException(OfficePreviewProblem::corrupt, QString::fromUtf8(result.description()));
    }
    return document;
}

// What one named style states itself. An unset field leaves the answer to the parent style, while
// a set false overrides a parent's true.
struct OdfStyle {
    std::optional<QString> parent;
    std::optional<bool> bold, italic, underline;
    std::optional<double> size;
    std::optional<bool> rightToLeft, centered;
};

// Character formatting after the style chain has been applied. Only the size may still be open,
// when no style states one.
struct Look {
    bool bold = false, italic = false, underline = false;
    std::optional<double> size;
};

// How one level of a list style labels its items.
struct OdfListLevel {
    bool numbered = false;
    QString format = QStringLiteral("1"); // "1", "i", "I", "a", "A" or "" for no number
    QString prefix;
    QString suffix;
    qint64 start = 1;
};

// Takes the largest value that still fits, again and again. Pairs such as 900 and 4 have their own
// rows, so plain subtraction is enough: 1994 gives "m", "cm", "xc", "iv". Zero or less gives an
// empty string, which listLabel avoids by using digits.
QString romanNumeral(qint64 n)
{
    static const std::pair<int, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                        {90, "xc"},   {50, "l"},   {40, "xl"},  {10, "x"},   {9, "ix"},
                                                        {5, "v"},     {4, "iv"},   {1, "i"}};
    QString out;
    for (const auto& [value, letters] : table) {
        // The length test stops large counts early: 1000000 would otherwise become a thousand
        // letters.
        for (; n >= value && out.size() < 64; n -= value)
            out += QLatin1String(letters);
    }
    return out;
}

// "a".."z", then "aa", "bb" ... as office suites count past the alphabet.
QString letterNumeral(qint64 n)
{
    // For 26 this is 25 / 26 + 1 = 1, so "z"; for 28 it is 27 / 26 + 1 = 2 with letter index 1, so
    // "bb". It needs n of at least 1, which listLabel ensures, and the result is held to 64
    // letters.
    const qint64 repeat = (n - 1) / 26 + 1;
    return QString(int(std::min<qint64>(repeat, 64)), QChar(u'a' + int((n - 1) % 26)));
}

// Joins prefix, number and suffix: format "a", suffix ")" and n = 28 give "bb)". An empty format
// leaves out only the number, so a prefix or suffix still shows.
QString listLabel(const OdfListLevel& level, qint64 n)
{
    QString number;
    if (level.format.isEmpty()) {
        return level.prefix + level.suffix;
    }
    const QChar kind = level.format.at(0);
    // Roman and letter numerals have no form for zero or below, so such counts are written as
    // digits.
    if (n <= 0 && kind != u'1') {
        number = QString::number(n);
    } else if (kind == u'i' || kind == u'I') {
        number = romanNumeral(n);
    } else if (kind == u'a' || kind == u'A') {
        number = letterNumeral(n);
    } else {
        number = QString::number(n);
    }
    // Both numeral helpers write lower case, and "I" or "A" raises the result here. Prefix and
    // suffix are added afterwards and keep their own case.
    if (kind.isUpper()) {
        number = number.toUpper();
    }
    return level.prefix + number + level.suffix;
}

// The named styles and list styles of a package. Reading must be finished before the first lookup,
// since the lookups follow parent names that may be declared in either part; they change nothing
// themselves.
class Styles {
public:
    // Goes through the whole tree, so a style is found wherever it is declared. One without a name
    // cannot be referred to and is passed over; the callback still returns true there to let the
    // walk go on.
    void read(const pugi::xml_node& root)
    {
        forEachXmlElement(root, [&](const pugi::xml_node& node) {
            if (prefixed(node, "style", "style")) {
                const auto name = attrOpt(node, "style:name");
                if (!name) {
                    return true;
                }
                OdfStyle style;
                style.parent = attrOpt(node, "style:parent-style-name");
                for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                    if (child.type() != pugi::node_element) {
                        continue;
                    }
                    if (named(child, "text-properties")) {
                        if (const auto weight = attrOpt(child, "fo:font-weight")) {
                            bool ok = false;
                            // The weight is a word or a number: "bold" and 600 upwards are bold.
                            // "normal" or "400" stores an explicit false, which switches off a
                            // bold parent.
                            const int numeric = weight->toInt(&ok);
                            style.bold = *weight == QLatin1String("bold") || (ok && numeric >= 600);
                        }
                        if (const auto slant = attrOpt(child, "fo:font-style")) {
                            style.italic = *slant == QLatin1String("italic") || *slant == QLatin1String("oblique");
                        }
                        if (const auto line = attrOpt(child, "style:text-underline-style")) {
                            style.underline = *line != QLatin1String("none");
                        }
                        // Only sizes in points are taken: "12pt" gives 12. A relative size such as
                        // "80%" leaves the field unset, so the inherited size stays in force.
                        if (const auto size = attrOpt(child, "fo:font-size"); size && size->endsWith(QLatin1String("pt"))) {
                            bool ok = false;
                            const double points = size->chopped(2).toDouble(&ok);
                            if (ok) {
                                style.size = points;
                            }
                        }
                    } else if (named(child, "paragraph-properties") || named(child, "table-properties")) {
                        if (const auto mode = attrOpt(child, "style:writing-mode")) {
                            // "rl-tb" gives true; a value such as "lr-tb" is stored as an explicit
                            // false, which ends the search in flag() before a right-to-left parent
                            // is asked.
                            style.rightToLeft = mode->startsWith(QLatin1String("rl"));
                        }
                        if (attrText(child, "fo:text-align") == QLatin1String("center")) {
                            style.centered = true;
                        }
                    }
                }
                _styles.insert(*name, style);
            } else if (named(node, "list-style")) {
                const auto name = attrOpt(node, "style:name");
                if (!name) {
                    return true;
                }
                QHash<int, OdfListLevel> levels;
                for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                    if (child.type() != pugi::node_element) {
                        continue;
                    }
                    if (const auto level = attrInt(child, "text:level")) {
                        OdfListLevel format;
                        format.numbered = named(child, "list-level-style-number");
                        if (format.numbered) {
                            // A missing format counts in digits, while an empty one is kept, and
                            // listLabel then writes no number.
                            format.format = attrOpt(child, "style:num-format").value_or(QStringLiteral("1"));
                            const auto prefix = attrOpt(child, "style:num-prefix");
                            const auto suffix = attrOpt(child, "style:num-suffix");
                            // A style that gives neither reads as "1." like the other readers' labels.
                            format.prefix = prefix.value_or(QString());
                            // The dot is added only when both attributes are missing and there is
                            // a number for it to follow. A prefix "(" alone gives "(1" without a
                            // dot.
                            format.suffix = prefix || suffix || format.format.isEmpty() ? suffix.value_or(QString()) : QStringLiteral(".");
                            // Kept in 0 to 1000000, like the restart value of an item in
                            // Builder::list.
                            format.start = std::clamp<qint64>(attrInt(child, "text:start-value").value_or(1), 0, 1000000);
                        }
                        levels.insert(*level, format);
                    }
                }
                _lists.insert(*name, levels);
            }
            return true;
        });
    }

    // Nearest answer up the parent chain: the first style for which probe returns a set optional
    // wins, and a set false counts as an answer. An unknown name ends the search with none. The
    // step limit also ends it for styles that name each other as parents.
    template <typename Probe>
    auto flag(const std::optional<QString>& name, Probe probe) const -> decltype(probe(OdfStyle{}))
    {
        std::optional<QString> current = name;
        for (int i = 0; i < odfLimits::styleChain && current; ++i) {
            const auto it = _styles.constFind(*current);
            if (it == _styles.cend()) {
                break;
            }
            if (const auto answer = probe(*it)) {
                return answer;
            }
            current = it->parent;
        }
        return std::nullopt;
    }

    // Lays a style and its ancestors over base. The chain is collected from the style upwards and
    // applied from the oldest ancestor down, so the nearer style has the last word: a parent with
    // bold and 12 points under a child with bold off gives 12 points, not bold. What no style
    // states is kept from base, which for a nested span is the look around it.
    Look look(const std::optional<QString>& name, Look base) const
    {
        QList<const OdfStyle*> chain;
        std::optional<QString> current = name;
        for (int i = 0; i < odfLimits::styleChain && current; ++i) {
            const auto it = _styles.constFind(*current);
            if (it == _styles.cend()) {
                break;
            }
            // Pointers into _styles are enough here, since nothing is inserted while the chain is
            // in use.
            chain.append(&*it);
            current = it->parent;
        }
        for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
            const OdfStyle& style = **it;
            if (style.bold) base.bold = *style.bold;
            if (style.italic) base.italic = *style.italic;
            if (style.underline) base.underline = *style.underline;
            if (style.size) base.size = style.size;
        }
        return base;
    }

    // Levels count from 1, as text:level does. An unknown list style or level gives the default,
    // which is unnumbered, so the items get bullets.
    OdfListLevel listLevel(const QString& listStyle, int level) const
    {
        const auto it = _lists.constFind(listStyle);
        return it != _lists.cend() ? it->value(level, OdfListLevel{}) : OdfListLevel{};
    }

private:
    QHash<QString, OdfStyle> _styles;
    QHash<QString, QHash<int, OdfListLevel>> _lists;
};

// Turns content elements into blocks. It keeps references to the package and the styles, so both
// must outlive it. walk, table and row call one another for nested content, and they share the
// limits and counters held here.
class Builder {
public:
    Builder(const OfficeZipEntries& package, const Styles& styles) : _package(package), _styles(styles) {}

    // Set once a limit cuts content off and not cleared again; the parse functions copy it into
    // their result.
    bool truncated = false;
    // Blocks counted against odfLimits::blocks, including those read inside table cells and text
    // boxes. parseOdp sets it back to 0 for each slide.
    int blocks = 0;

    void walk(const pugi::xml_node& node, QList<FlowBlock>& out, int depth);
    void table(const pugi::xml_node& element, QList<FlowBlock>& out, int depth);
    std::optional<FlowImage> imageOf(const pugi::xml_node& element);

private:
    void paragraph(const pugi::xml_node& element, QList<FlowBlock>& out, int heading, FlowListKind kind, int level,
                   std::optional<QString> marker, int depth);
    void list(const pugi::xml_node& element, QList<FlowBlock>& out, int depth, std::optional<QString> inherited, int nesting);
    QList<FlowTableCell> row(const pugi::xml_node& element, int depth);
    void rowsOf(const pugi::xml_node& element, QList<QList<FlowTableCell>>& rows, int depth);
    void inlineContent(const pugi::xml_node& node, const Look& look, QList<FlowSpan>& spans, QList<FlowImage>& images,
                       int depth);
    // Bounds the recursion, and with it the stack, on deeply nested input. The caller drops the
    // subtree below the limit and reading goes on after it.
    bool tooDeep(int depth)
    {
        if (depth > odfLimits::depth) {
            truncated = true;
            return true;
        }
        return false;
    }
    // Asked before an element is read, so one paragraph with several pictures can still carry the
    // count a little past the limit.
    bool atBlockLimit()
    {
        if (blocks >= odfLimits::blocks) {
            truncated = true;
            return true;
        }
        return false;
    }

    // Looks at direct children only. A null node tells the caller to treat the frame as a picture.
    static pugi::xml_node textBoxOf(const pugi::xml_node& frame)
    {
        for (pugi::xml_node child = frame.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element && named(child, "text-box")) {
                return child;
            }
        }
        return {};
    }

    const OfficeZipEntries& _package;
    const Styles& _styles;
    QList<FlowBlock> _boxes; // text boxes met inside the paragraph being read
    qint64 _imageBytes = 0;
    int _images = 0;
};

// A heading without a readable level counts as level 1. The range is not checked here; paragraph()
// clamps it to 0 to 6.
int headingOf(const pugi::xml_node& element)
{
    return attrInt(element, "text:outline-level").value_or(1);
}

// Appends the block-level children in document order. Sections and indexes are entered as plain
// containers, and elements not named here are skipped with their content. The same method reads a
// document body, a table cell, a text box and a drawn shape; only out differs.
void Builder::walk(const pugi::xml_node& node, QList<FlowBlock>& out, int depth)
{
    if (tooDeep(depth)) {
        return;
    }
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        if (atBlockLimit()) {
            return;
        }
        const std::string_view name = localName(child.name());
        if (name == "h") {
            paragraph(child, out, headingOf(child), FlowListKind::none, 0, std::nullopt, depth);
        } else if (name == "p") {
            paragraph(child, out, 0, FlowListKind::none, 0, std::nullopt, depth);
        } else if (name == "list") {
            list(child, out, 0, attrOpt(child, "text:style-name"), depth + 1);
        } else if (name == "table") {
            table(child, out, depth + 1);
        } else if (name == "section" || name == "table-of-content" || name == "index-body" || name == "index-title"
                   || name == "alphabetical-index" || name == "illustration-index" || name == "table-index"
                   || name == "user-index" || name == "bibliography" || name == "object-index") {
            walk(child, out, depth + 1);
        } else if (name == "frame") {
            // A text box takes precedence, and a picture inside it is met by the nested walk.
            // Looking for a picture here as well would give it twice.
            if (const pugi::xml_node box = textBoxOf(child)) {
                walk(box, out, depth + 1);
            } else if (auto image = imageOf(child)) {
                out.append(std::move(*image));
                ++blocks;
            }
        }
    }
}

// Trims the paragraph as a whole, not span by span: "a " followed by "b" keeps its space, while
// blanks at the outer edges go. A paragraph of spaces alone ends with no spans.
QList<FlowSpan> trimSpans(QList<FlowSpan> spans)
{
    auto removable = [](const FlowSpan& span) { return isBlankText(span.text) && !span.text.contains(QLatin1Char('\n')); };
    while (!spans.isEmpty() && removable(spans.first())) {
        spans.removeFirst();
    }
    if (!spans.isEmpty()) {
        QString& text = spans.first().text;
        qsizetype start = 0;
        while (start < text.size() && isFlowWhitespace(text[start].unicode())) {
            ++start;
        }
        text.remove(0, start);
    }
    while (!spans.isEmpty() && removable(spans.last())) {
        spans.removeLast();
    }
    if (!spans.isEmpty()) {
        QString& text = spans.last().text;
        qsizetype end = text.size();
        while (end > 0 && isFlowWhitespace(text[end - 1].unicode())) {
            --end;
        }
        text.truncate(end);
    }
    return spans;
}

// Joins neighbours of the same look: plain "a", plain "b" and bold "c" become "ab" and "c". Tabs,
// line breaks and counted spaces arrive as spans of their own, so this puts an evenly formatted
// line back into one span.
QList<FlowSpan> mergeSpans(const QList<FlowSpan>& spans)
{
    QList<FlowSpan> merged;
    for (const auto& span : spans) {
        if (!merged.isEmpty() && merged.last().sameLook(span)) {
            merged.last().text += span.text;
        } else {
            merged.append(span);
        }
    }
    return merged;
}

// Appends one paragraph or heading, then its pictures, then the text boxes met inside it. A
// heading of 0 means body text. The marker is passed only for the first paragraph of a list item.
void Builder::paragraph(const pugi::xml_node& element, QList<FlowBlock>& out, int heading, FlowListKind kind, int level,
                        std::optional<QString> marker, int depth)
{
    const auto style = attrOpt(element, "text:style-name");
    // Title and Subtitle are styles on ordinary paragraphs. They are ranked as levels 1 and 2 only
    // when the element brought no level of its own.
    if (heading == 0 && style) {
        if (*style == QLatin1String("Subtitle")) {
            heading = 2;
        } else if (*style == QLatin1String("Title")) {
            heading = 1;
        }
    }
    const Look look = _styles.look(style, Look{});
    QList<FlowSpan> spans;
    QList<FlowImage> images;
    inlineContent(element, look, spans, images, depth + 1);
    // Must come after inlineContent, which fills _boxes. Taking the boxes and emptying the member
    // in one step keeps the next paragraph from emitting them again.
    const QList<FlowBlock> boxes = std::exchange(_boxes, {});
    const auto appendBoxes = [&] {
        for (const FlowBlock& box : boxes) {
            out.append(box);
        }
    };
    FlowParagraph paragraph;
    paragraph.spans = mergeSpans(trimSpans(std::move(spans)));
    paragraph.heading = std::clamp(heading, 0, 6);
    paragraph.kind = kind;
    paragraph.level = level;
    paragraph.marker = std::move(marker);
    paragraph.rightToLeft = _styles.flag(style, [](const OdfStyle& s) { return s.rightToLeft; });
    paragraph.centered = _styles.flag(style, [](const OdfStyle& s) { return s.centered; }).value_or(false);
    // An empty paragraph is kept as a blank line only after something that is not empty: text,
    // empty, empty, text keeps one blank. At the start of out, after another blank or inside a
    // list it is dropped, but its text boxes still go out. Pictures keep a paragraph without text.
    if (paragraph.isEmpty() && images.isEmpty()
        && (out.isEmpty() || isEmptyParagraph(out.last()) || kind != FlowListKind::none)) {
        appendBoxes();
        return;
    }
    out.append(std::move(paragraph));
    ++blocks;
    for (auto& image : images) {
        out.append(std::move(image));
        ++blocks;
    }
    appendBoxes();
}

// Here depth is the list level from 0, which picks the label format and the bullet, while nesting
// is the element depth that tooDeep checks. A nested list without a style name uses the inherited
// style at its own deeper level.
void Builder::list(const pugi::xml_node& element, QList<FlowBlock>& out, int depth, std::optional<QString> inherited,
                   int nesting)
{
    if (tooDeep(nesting)) {
        return;
    }
    const std::optional<QString> listStyle = attrOpt(element, "text:style-name") ? attrOpt(element, "text:style-name") : inherited;
    // Style levels start at 1 and depth at 0, hence the + 1. Without a style the default format
    // gives bullets.
    const OdfListLevel format = listStyle ? _styles.listLevel(*listStyle, depth + 1) : OdfListLevel{};
    const bool numbered = format.numbered;
    qint64 n = attrInt(element, "text:start-value").value_or(format.start);
    // Depths 0 and 2 take the round bullet, depth 1 the dash, and depth 3 starts over through
    // depth % 3.
    static const QString bullets[] = {QStringLiteral("\u2022"), QStringLiteral("\u2013"), QStringLiteral("\u2022")};
    for (pugi::xml_node item = element.first_child(); item; item = item.next_sibling()) {
        if (item.type() != pugi::node_element || !(named(item, "list-item") || named(item, "list-header"))) {
            continue;
        }
        // An item may restart the count.
        if (const auto restart = attrInt(item, "text:start-value")) {
            n = std::clamp<qint64>(*restart, 0, 1000000);
        }
        bool first = true;
        for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) {
                continue;
            }
            if (atBlockLimit()) {
                return;
            }
            const std::string_view name = localName(child.name());
            if (name == "p" || name == "h") {
                std::optional<QString> marker;
                // Only the first paragraph or heading of an item gets the label. Later ones keep
                // the kind and level but have no marker, so they read as its continuation.
                if (first) {
                    marker = numbered ? listLabel(format, n) : bullets[depth % 3];
                    first = false;
                }
                paragraph(child, out, name == "h" ? headingOf(child) : 0, numbered ? FlowListKind::number : FlowListKind::bullet,
                          depth, std::move(marker), nesting);
            } else if (name == "list") {
                list(child, out, depth + 1, listStyle, nesting + 1);
            } else if (name == "table") {
                table(child, out, nesting + 1);
            }
        }
        ++n;
    }
}

// Flattens header rows and row groups into one list in document order, so header rows cannot be
// told apart afterwards.
void Builder::rowsOf(const pugi::xml_node& element, QList<QList<FlowTableCell>>& rows, int depth)
{
    if (tooDeep(depth)) {
        return;
    }
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        const std::string_view name = localName(child.name());
        if (name == "table-row") {
            rows.append(row(child, depth + 1));
        } else if (name == "table-header-rows" || name == "table-rows" || name == "table-row-group") {
            rowsOf(child, rows, depth + 1);
        }
    }
}

// Counts as one block on top of the blocks its cells have already added. A table without rows is
// left out.
void Builder::table(const pugi::xml_node& element, QList<FlowBlock>& out, int depth)
{
    if (tooDeep(depth)) {
        return;
    }
    QList<QList<FlowTableCell>> rows;
    rowsOf(element, rows, depth + 1);
    if (rows.isEmpty()) {
        return;
    }
    const auto style = attrOpt(element, "table:style-name");
    out.append(FlowTable{std::move(rows), _styles.flag(style, [](const OdfStyle& s) { return s.rightToLeft; })});
    ++blocks;
}

// Keeps the cells of a row in step with the grid. A cell spanning 3 columns sets covered to 2, and
// the next two covered cells are swallowed as part of it. A covered cell beyond that lies under a
// cell from a row above and becomes an empty cell, so the columns after it stay aligned.
QList<FlowTableCell> Builder::row(const pugi::xml_node& element, int depth)
{
    QList<FlowTableCell> cells;
    int covered = 0;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        const std::string_view name = localName(child.name());
        if (name == "covered-table-cell") {
            if (covered == 0) {
                cells.append(FlowTableCell{{}, 1});
            } else {
                --covered;
            }
        } else if (name == "table-cell") {
            const int span = std::max(1, attrInt(child, "table:number-columns-spanned").value_or(1));
            const int repeat = std::max(1, attrInt(child, "table:number-columns-repeated").value_or(1));
            // The content is read as ordinary blocks and then reduced to paragraphs, since a
            // FlowTableCell holds nothing else. A nested table becomes a single paragraph with its
            // columns two spaces apart, and pictures are left out.
            QList<FlowBlock> content;
            walk(child, content, depth + 1);
            QList<FlowParagraph> paragraphs;
            for (auto& block : content) {
                if (auto* paragraph = std::get_if<FlowParagraph>(&block)) {
                    paragraphs.append(std::move(*paragraph));
                } else if (const auto* nested = std::get_if<FlowTable>(&block)) {
                    FlowParagraph flat;
                    flat.spans.append(FlowSpan{nested->plainText().replace(QLatin1Char('\t'), QLatin1String("  ")), false, false, false, std::nullopt});
                    paragraphs.append(std::move(flat));
                }
            }
            // A short attribute can ask for a vast number of equal cells, so the copies are held
            // to odfLimits::repeatedCells.
            for (int i = 0; i < std::min(repeat, odfLimits::repeatedCells); ++i) {
                cells.append(FlowTableCell{paragraphs, span});
            }
            covered = span - 1;
        }
    }
    return cells;
}

// Takes an image element or something around one, in which case the first image found inside is
// used. A picture that cannot be used gives none instead of an error, so the text around it still
// shows. Only an accepted picture counts towards the totals.
std::optional<FlowImage> Builder::imageOf(const pugi::xml_node& element)
{
    pugi::xml_node image;
    if (named(element, "image")) {
        image = element;
    } else {
        forEachXmlElement(element, [&](const pugi::xml_node& node) {
            if (named(node, "image")) {
                image = node;
                return false;
            }
            return true;
        });
    }
    if (!image) {
        return std::nullopt;
    }
    const auto href = attrOpt(image, "xlink:href");
    // Links to the web and paths with ".." give no picture; what remains is looked up as an entry
    // of the package.
    if (!href || href->startsWith(QLatin1String("http")) || href->contains(QLatin1String(".."))) {
        return std::nullopt;
    }
    static const QRegularExpression types(QStringLiteral("\\.(png|jpg|jpeg|gif|webp|bmp)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The kind is judged by the ending of the name alone, ignoring case, so vector formats such as
    // SVG are left out.
    if (!types.match(*href).hasMatch() || _images >= odfLimits::images) {
        return std::nullopt;
    }
    std::optional<QByteArray> bytes;
    try {
        // A picture that two entries claim is left out like a broken one.
        const auto entry = _package.entry(*href);
        // The declared size is tested before anything is inflated, so a picture that is too large
        // costs no memory. The real size is tested again below, because the declared one is only
        // what the archive states.
        if (!entry || entry->declaredSize > odfLimits::imageBytes
            || _imageBytes + entry->declaredSize > odfLimits::allImageBytes) {
            return std::nullopt;
        }
        bytes = _package.boundedBytes(*entry, odfLimits::imageBytes);
    } catch (const OfficePreviewException&) {
        return std::nullopt;
    }
    if (!bytes || bytes->isEmpty() || _imageBytes + bytes->size() > odfLimits::allImageBytes) {
        return std::nullopt;
    }
    ++_images;
    _imageBytes += bytes->size();
    // The width is read from the element passed in, so for a frame it is the frame's own. A
    // missing or unreadable width stays unset.
    return FlowImage{std::move(*bytes), odfLengthToPx(attrText(element, "svg:width"))};
}

// Collects text into spans and pictures into images, in document order. The look is handed down
// the recursion, so the outer formatting is back in force as soon as a nested span ends. Elements
// without a branch of their own, such as links, are entered with the same look so that their text
// is kept.
void Builder::inlineContent(const pugi::xml_node& node, const Look& look, QList<FlowSpan>& spans,
                            QList<FlowImage>& images, int depth)
{
    if (tooDeep(depth)) {
        return;
    }
    auto span = [&](QString text) {
        spans.append(FlowSpan{std::move(text), look.bold, look.italic, look.underline, look.size});
    };
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata) {
            QString text = QString::fromUtf8(child.value());
            // A run of spaces, tabs and line ends in the XML stands for a single space: "a", a
            // line end, two spaces and "b" become "a b". Intended spaces, tabs and breaks come as
            // the s, tab and line-break elements below. No-break spaces are left as they are.
            QString collapsed;
            collapsed.reserve(text.size());
            bool inSpace = false;
            for (const QChar c : text) {
                const bool space = c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
                if (space) {
                    if (!inSpace) {
                        collapsed += QLatin1Char(' ');
                    }
                    inSpace = true;
                } else {
                    collapsed += c;
                    inSpace = false;
                }
            }
            if (!collapsed.isEmpty()) {
                span(std::move(collapsed));
            }
            continue;
        }
        if (child.type() != pugi::node_element) {
            continue;
        }
        const std::string_view name = localName(child.name());
        if (name == "span") {
            inlineContent(child, _styles.look(attrOpt(child, "text:style-name"), look), spans, images, depth + 1);
        } else if (name == "s") {
            // Without a count the element stands for one space. The clamp keeps a negative count
            // from reaching the QString constructor and a huge one from swelling the text.
            const int count = std::clamp(attrInt(child, "text:c").value_or(1), 0, odfLimits::spacesPerElement);
            span(QString(count, QLatin1Char(' ')));
        } else if (name == "tab") {
            span(QStringLiteral("\t"));
        } else if (name == "line-break") {
            span(QStringLiteral("\n"));
        } else if (name == "frame") {
            if (const pugi::xml_node box = textBoxOf(child)) {
                // A text box (a captioned picture is one) reads after its paragraph.
                QList<FlowBlock> outer = std::exchange(_boxes, {});
                QList<FlowBlock> inner;
                // Paragraphs read in here take and clear _boxes themselves. The boxes gathered so
                // far wait in outer meanwhile; otherwise the first inner paragraph would emit them
                // as its own.
                walk(box, inner, depth + 1);
                outer.append(std::move(inner));
                _boxes = std::move(outer);
            } else if (auto image = imageOf(child)) {
                images.append(std::move(*image));
            }
        } else if (name == "note" || name == "annotation" || name == "annotation-end" || name == "ruby-text"
                   || name == "tracked-changes" || name == "soft-page-break") {
            // Notes, comments, ruby readings and recorded changes do not belong to the running
            // line. They are skipped with their whole content, which the branch below would
            // otherwise mix into the paragraph.
            continue;
        } else {
            inlineContent(child, look, spans, images, depth + 1);
        }
    }
}

// Keeps together what a Builder refers to. The document sits behind a pointer, so nodes taken from
// it stay valid when the parts are moved.
struct OdfParts {
    OfficeZipEntries package;
    std::unique_ptr<pugi::xml_document> content;
    Styles styles;
};

// content.xml is required, and a missing or broken one throws. styles.xml is optional: without it
// the styles found in content.xml are used alone.
OdfParts openWithStyles(const QByteArray& bytes)
{
    OdfParts parts{openOdfPackage(bytes), nullptr, {}};
    parts.content = parseXml(parts.package.textOf(QStringLiteral("content.xml")));
    parts.styles.read(*parts.content);
    if (const auto stylesText = parts.package.textOf(QStringLiteral("styles.xml"))) {
        try {
            // Styles keeps copies of the strings it reads, so this document may be freed at the
            // end of the block.
            const auto styles = parseXml(stylesText);
            parts.styles.read(*styles);
        } catch (const OfficePreviewException& error) {
            // Only a malformed styles.xml is passed over, at the cost of some formatting. Other
            // problems, such as declared entities, still refuse the package.
            if (error.problem() != OfficePreviewProblem::corrupt) {
                throw;
            }
        }
    }
    return parts;
}

} // namespace

// A password-protected OpenDocument is an ordinary ZIP whose parts are encrypted, which its
// manifest tells by encryption-data entries. Testing for them here reports it as encrypted before
// its unreadable content could be taken for corrupt. A package without a manifest is let through.
OfficeZipEntries openOdfPackage(const QByteArray& bytes)
{
    OfficeZipEntries package = openOfficeZip(bytes);
    if (const auto manifest = package.textOf(QStringLiteral("META-INF/manifest.xml"))) {
        if (manifest->contains(QLatin1String("encryption-data"))) {
            throw OfficePreviewException(OfficePreviewProblem::encrypted);
        }
    }
    return package;
}

// Converts to pixels at 96 per inch: "2.54cm" gives 2.54 * 37.795, about 96, and "72pt" gives 96.
// A bare number counts as pixels, and a unit outside the pattern, such as "%", gives none.
std::optional<double> odfLengthToPx(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral("^(-?[0-9.]+)\\s*(cm|mm|in|pt|px|pc)?$"));
    const auto match = pattern.match(text.trimmed().toString());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // The pattern also matches text such as "1.2.3", so the conversion has to be checked as well.
    bool ok = false;
    const double number = match.captured(1).toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    const QString unit = match.captured(2);
    double factor = 1;
    if (unit == QLatin1String("cm")) factor = 37.795;
    else if (unit == QLatin1String("mm")) factor = 3.7795;
    else if (unit == QLatin1String("in")) factor = 96;
    else if (unit == QLatin1String("pt")) factor = 4.0 / 3.0;
    else if (unit == QLatin1String("pc")) factor = 16;
    return number * factor;
}

FlowDocument parseOdt(const QByteArray& bytes)
{
    OdfParts parts = openWithStyles(bytes);
    // A package of another kind, such as a spreadsheet, has no office:text element and is refused
    // as corrupt.
    const pugi::xml_node text = findFirst(*parts.content, "office", "text");
    if (!text) {
        throw OfficePreviewException(OfficePreviewProblem::corrupt);
    }
    Builder builder(parts.package, parts.styles);
    FlowDocument document;
    builder.walk(text, document.blocks, 0);
    // paragraph() keeps a blank line after text because it cannot know that nothing follows, so
    // blanks at the end are removed here.
    while (!document.blocks.isEmpty() && isEmptyParagraph(document.blocks.last())) {
        document.blocks.removeLast();
    }
    document.truncated = builder.truncated;
    return document;
}

namespace {

// Sorts the shapes of one page into the slide's title and body, entering groups and links on the
// way. Limits and counters are the Builder's, but the depth is tested here because tooDeep is
// private to it.
void visitSlide(Builder& builder, const pugi::xml_node& element, FlowSlide& slide, int depth)
{
    if (depth > odfLimits::depth) {
        builder.truncated = true;
        return;
    }
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        const std::string_view name = localName(child.name());
        if (name == "frame") {
            const QString kind = attrText(child, "presentation:class");
            if (kind == QLatin1String("notes") || kind == QLatin1String("handout")) {
                continue;
            }
            // Collected apart from the slide, since only after reading is it decided whether the
            // frame becomes the title or joins the body.
            QList<FlowBlock> collected;
            for (pugi::xml_node part = child.first_child(); part; part = part.next_sibling()) {
                if (part.type() != pugi::node_element) {
                    continue;
                }
                const std::string_view partName = localName(part.name());
                if (partName == "text-box") {
                    builder.walk(part, collected, depth + 1);
                } else if (partName == "table") {
                    builder.table(part, collected, depth + 1);
                } else if (partName == "image") {
                    if (auto image = builder.imageOf(child)) {
                        collected.append(std::move(*image));
                    }
                }
            }
            // Only the first title frame with text becomes the title; a later one goes to the
            // body. Its paragraphs are joined with spaces, so "Results" and "Spring" give "Results
            // Spring", in bold and at the size of the first span.
            if (kind == QLatin1String("title") && !slide.title) {
                QStringList texts;
                // Points into collected, which must stay unchanged until the size has been read
                // from it.
                const FlowParagraph* first = nullptr;
                for (const auto& block : collected) {
                    if (const auto* paragraph = std::get_if<FlowParagraph>(&block)) {
                        texts << paragraph->plainText();
                        if (!first) {
                            first = paragraph;
                        }
                    }
                }
                const QString title = trimFlowWhitespace(texts.join(QLatin1Char(' ')));
                // An empty placeholder leaves the title unset, so a later title frame can still
                // supply it.
                if (title.isEmpty()) {
                    continue;
                }
                FlowParagraph heading;
                std::optional<double> size;
                if (first && !first->spans.isEmpty()) {
                    size = first->spans.first().size;
                }
                heading.spans.append(FlowSpan{title, true, false, false, size});
                heading.heading = 1;
                slide.title = std::move(heading);
            } else {
                slide.body.append(std::move(collected));
            }
        } else if (name == "g" || name == "a") {
            visitSlide(builder, child, slide, depth + 1);
        } else if (name == "custom-shape" || name == "rect" || name == "ellipse" || name == "polygon" || name == "path"
                   || name == "connector" || name == "line" || name == "caption") {
            // A drawn shape holds its paragraphs directly, without a text-box element, so the
            // shape itself is walked.
            builder.walk(child, slide.body, depth + 1);
        }
    }
}

} // namespace

// One Builder serves the whole deck, so the picture limits and the truncated flag run across the
// slides, while the block count is kept per slide.
SlideDeck parseOdp(const QByteArray& bytes)
{
    OdfParts parts = openWithStyles(bytes);
    const pugi::xml_node presentation = findFirst(*parts.content, "office", "presentation");
    if (!presentation) {
        throw OfficePreviewException(OfficePreviewProblem::corrupt);
    }
    Builder builder(parts.package, parts.styles);
    SlideDeck deck;
    for (pugi::xml_node page = presentation.first_child(); page; page = page.next_sibling()) {
        if (page.type() != pugi::node_element || !named(page, "page")) {
            continue;
        }
        // Tested only when there is a further page, so a deck with exactly odfLimits::slides pages
        // is not marked as truncated by it.
        if (deck.slides.size() >= odfLimits::slides) {
            builder.truncated = true;
            break;
        }
        FlowSlide slide;
        // Without this a long slide early on would use up the block limit for the slides after it.
        builder.blocks = 0;
        visitSlide(builder, page, slide, 0);
        if (slide.body.size() > odfLimits::slideBodyBlocks) {
            slide.body.resize(odfLimits::slideBodyBlocks);
        }
        deck.slides.append(std::move(slide));
    }
    deck.truncated = builder.truncated;
    return deck;
}

// Chooses the reader by the ending of the path, ignoring case: "A.RTF" goes to parseRtf, and a
// path with another ending is read as OpenDocument. Problems reach the caller as exceptions.
FlowDocument loadFlowDocument(const QString& path)
{
    const QByteArray bytes = readViewerFile(path);
    if (path.toLower().endsWith(QLatin1String(".rtf"))) {
        return parseRtf(bytes);
    }
    return parseOdt(bytes);
}

// The ending of the path plays no part here; parseOdp refuses content without an
// office:presentation element.
SlideDeck loadSlideDeck(const QString& path)
{
    return parseOdp(readViewerFile(path));
}

} // namespace orvel
