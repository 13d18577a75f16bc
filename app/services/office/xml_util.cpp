/*
 * Turns XML text into pugixml trees and back, and edits those trees by the local part of names.
 * For editing, parseEditXml() first refuses references to declared entities, then marks the
 * written-out empty pairs and passes the bytes to parseReadXml(); writeEditXml() removes the
 * marks, so a tree parsed for editing has to be written through it. Parse failures are thrown as
 * DocEditException. The nodes taken and returned are handles into their document and are usable
 * only while that document lives.
 */
#include "services/office/xml_util.h"

#include "services/office/doc_edit_exception.h"

#include <QList>
#include <QRegularExpression>


namespace orvel {

namespace {

// By default pugixml drops white-space-only text, the declaration, the document type, processing
// instructions and comments. parse_comments also carries the empty-pair marks: without it they
// would be lost in parsing and "<a></a>" would be written as "<a/>".
constexpr unsigned parseFlags = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration
                                | pugi::parse_doctype | pugi::parse_pi | pugi::parse_comments;

// pugixml writes every empty element as "<a/>". So that untouched markup
// comes back as it was written, an element written as "<a></a>" gets this
// comment while parsed, and the writer takes it out again.
const QString keptEmpty = QStringLiteral("<!--orvel-kept-empty-->");
// Must spell the same as keptEmpty: that one goes into the text before parsing, this one is
// searched for in the written bytes.
const QByteArray keptEmptyBytes = "<!--orvel-kept-empty-->";

// An unterminated construct gives the end of the text, which stops the caller's loop and leaves
// the complaint to the parser.
qsizetype skipPast(const QString& text, qsizetype from, QLatin1String end)
{
    const qsizetype at = text.indexOf(end, from);
    return at < 0 ? text.size() : at + end.size();
}

// Puts the mark between the tags of each pair with nothing in between. Text is copied in slices,
// copied being the first position not yet in out. In "<r><a></a></r>" the tag "<a>" ends at 5, so
// "<r><a>" and the mark go out, copied becomes 6, and "</a></r>" follows at the end.
QString markEmptyPairs(const QString& text)
{
    if (text.contains(keptEmpty)) {
        return text; // cannot tell ours from the document's own
    }
    QString out;
    out.reserve(text.size() + text.size() / 16);
    qsizetype copied = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype lt = text.indexOf(u'<', i);
        if (lt < 0) {
            break;
        }
        const QStringView rest = QStringView(text).mid(lt);
        // Comments, character data and instructions are passed over whole, since a pair written
        // inside them is content, and a mark there would change it.
        if (rest.startsWith(QLatin1String("<!--"))) {
            i = skipPast(text, lt + 4, QLatin1String("-->"));
            continue;
        }
        if (rest.startsWith(QLatin1String("<![CDATA["))) {
            i = skipPast(text, lt + 9, QLatin1String("]]>"));
            continue;
        }
        if (rest.startsWith(QLatin1String("<?"))) {
            i = skipPast(text, lt + 2, QLatin1String("?>"));
            continue;
        }
        if (rest.startsWith(QLatin1String("<!")) || rest.startsWith(QLatin1String("</"))) {
            i = skipPast(text, lt + 2, QLatin1String(">"));
            continue;
        }
        // A start tag: its end, past quoted attribute values.
        qsizetype k = lt + 1;
        // A null quote means the scan is outside a value. A '>' may stand in a value, as in <a
        // b="x>y"></a>, so the first one found need not end the tag.
        QChar quote;
        while (k < n) {
            const QChar c = text[k];
            if (!quote.isNull()) {
                if (c == quote) {
                    quote = QChar();
                }
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                break;
            }
            ++k;
        }
        // The tag does not end; the text is left for the parser to judge.
        if (k >= n) {
            break;
        }
        // A tag ending in "/>" is already in the short form and needs no mark.
        if (text[k - 1] != u'/') {
            qsizetype nameEnd = lt + 1;
            while (nameEnd < k && !text[nameEnd].isSpace() && text[nameEnd] != u'/') {
                ++nameEnd;
            }
            const QStringView name = QStringView(text).mid(lt + 1, nameEnd - lt - 1);
            const QStringView after = QStringView(text).mid(k + 1);
            // This only tests a beginning, so "<a></ab>" passes it too; the check for '>' after
            // optional white space then turns it away, while "</a >" is accepted.
            if (after.startsWith(QLatin1String("</")) && after.mid(2).startsWith(name)) {
                qsizetype close = 2 + name.size();
                while (close < after.size() && after[close].isSpace()) {
                    ++close;
                }
                if (close < after.size() && after[close] == u'>') {
                    out += QStringView(text).mid(copied, k + 1 - copied);
                    out += keptEmpty;
                    copied = k + 1;
                }
            }
        }
        i = k + 1;
    }
    // Nothing was marked, as a mark sets copied to at least 1.
    if (copied == 0) {
        return text;
    }
    out += QStringView(text).mid(copied);
    return out;
}

// pugixml delivers its output in chunks, which are joined here in order.
struct ByteWriter : pugi::xml_writer {
    QByteArray bytes;
    void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), qsizetype(size)); }
};

} // namespace

// The result is a view into the argument and lives no longer than it. "a:b:c" gives "b:c".
std::string_view localNameOf(std::string_view qualified)
{
    const auto colon = qualified.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return qualified;
    }
    return qualified.substr(colon + 1);
}

std::string_view prefixOf(std::string_view qualified)
{
    const auto colon = qualified.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    return qualified.substr(0, colon);
}

namespace {

struct DoctypeHead {
    bool subset = false; // "[" opens an internal subset
    qsizetype end = -1; // at that "[" or the declaration's ">"; -1 when cut
};

// What follows "<!DOCTYPE" at doctype up to the subset or the end: quoted
// identifiers may hold either mark.
DoctypeHead doctypeHead(QStringView text, qsizetype doctype)
{
    QChar quote;
    // Starts behind the nine characters of "<!DOCTYPE". For "<!DOCTYPE a [" at 0 the result is a
    // subset with end 12; a bracket in a quoted identifier such as "x[1].dtd" is passed over.
    for (qsizetype at = doctype + 9; at < text.size(); ++at) {
        const QChar c = text[at];
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('>')) {
            return DoctypeHead{c == QLatin1Char('['), at};
        }
    }
    // The declaration is cut short. Each caller decides what that means: declaresInternalSubset()
    // counts it as a subset, usesDeclaredEntity() searches from the declaration's start.
    return DoctypeHead{};
}

} // namespace

bool declaresInternalSubset(QStringView text)
{
    // Looks at each occurrence and not just the first, because this is a plain text search and one
    // inside a comment may stand before the real one.
    for (qsizetype at = text.indexOf(QLatin1String("<!DOCTYPE")); at >= 0;
         at = text.indexOf(QLatin1String("<!DOCTYPE"), at + 1)) {
        const DoctypeHead head = doctypeHead(text, at);
        // A declaration cut short may still open a subset the parser reads.
        if (head.subset || head.end < 0) {
            return true;
        }
    }
    return false;
}

// Whether markup after a document type declaration refers to an entity other
// than the five predefined ones. The declaration's subset is never used, so
// such a reference would be read as its own letters and written back as
// "&amp;name;": the editors refuse it rather than change the text.
bool usesDeclaredEntity(const QString& text)
{
    const qsizetype doctype = text.indexOf(QLatin1String("<!DOCTYPE"));
    if (doctype < 0) {
        return false;
    }
    // Compiled once per thread and then reused. Character references such as "&#65;" do not match,
    // since '#' cannot begin the name.
    thread_local const QRegularExpression reference(QStringLiteral("&([A-Za-z_:][A-Za-z0-9_.:-]*);"));
    // The subset ends at the first "]>" or, without one, at the first ">".
    const DoctypeHead head = doctypeHead(text, doctype);
    const qsizetype end = head.subset ? text.indexOf(QLatin1String("]>"), head.end) : head.end;
    auto matches = reference.globalMatch(text, end < 0 ? doctype : end);
    while (matches.hasNext()) {
        const QString name = matches.next().captured(1);
        if (name != QLatin1String("amp") && name != QLatin1String("lt") && name != QLatin1String("gt")
            && name != QLatin1String("quot") && name != QLatin1String("apos")) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<pugi::xml_document> parseEditXml(const QString& text)
{
    // Checked before anything is parsed, so the caller gets "unsupported" for such text and no
    // tree.
    if (usesDeclaredEntity(text)) {
        throw DocEditException(DocEditCode::unsupported, QStringLiteral("entity reference to a document type declaration"));
    }
    return parseReadXml(markEmptyPairs(text).toUtf8());
}

// load_buffer() parses a copy of its own, so utf8 need only last for the call; parseEditXml()
// relies on that when it passes a temporary.
std::unique_ptr<pugi::xml_document> parseReadXml(QByteArrayView utf8)
{
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result =
        document->load_buffer(utf8.data(), size_t(utf8.size()), parseFlags, pugi::encoding_utf8);
    // The offset counts bytes of the text as parsed, so in text from parseEditXml() it includes
    // any marks that stand before the error.
    if (!result) {
        throw DocEditException(DocEditCode::corrupt,
                               QStringLiteral("%1 at offset %2").arg(QString::fromUtf8(result.description())).arg(result.offset));
    }
    // A returned document therefore has a root element, and callers need not test for it.
    if (!document->document_element()) {
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("no root element"));
    }
    return document;
}

QByteArray writeEditXml(const pugi::xml_document& document)
{
    ByteWriter writer;
    // format_no_declaration only stops pugixml from adding a declaration; one kept from parsing is
    // a node of the tree and is still written.
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    if (writer.bytes.contains(keptEmptyBytes)) {
        writer.bytes.replace(keptEmptyBytes, QByteArray());
    }
    // A member of a local is not moved on return by itself, so without std::move it would be
    // copied.
    return std::move(writer.bytes);
}

// Prefixes do not count, so "r:id" and "id" both answer to "id" and the one written first is
// returned.
pugi::xml_attribute attrLocal(const pugi::xml_node& element, std::string_view local)
{
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        if (localNameOf(attribute.name()) == local) {
            return attribute;
        }
    }
    return {};
}

// hasLocalName() accepts elements only, so text, comments and the empty-pair marks are stepped
// over.
pugi::xml_node firstChild(const pugi::xml_node& element, std::string_view local)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (hasLocalName(child, local)) {
            return child;
        }
    }
    return {};
}

pugi::xml_node makeElement(pugi::xml_node parent, std::string_view qualified, XmlAttrs attrs)
{
    pugi::xml_node element = parent.append_child(pugi::node_element);
    // pugixml takes null-terminated strings, which a string_view need not be, and keeps its own
    // copy, so the temporaries here and below may go at once.
    element.set_name(std::string(qualified).c_str());
    for (const auto& [name, value] : attrs) {
        element.append_attribute(std::string(name).c_str()).set_value(std::string(value).c_str());
    }
    return element;
}

void setAttr(pugi::xml_node element, std::string_view qualified, std::string_view value)
{
    const auto colon = qualified.rfind(':');
    const std::string_view wanted = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    const std::string text(value);
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        // The found attribute keeps its written name: setting "w:val" on an element that has
        // val="0" changes that one and adds no second.
        if (localNameOf(attribute.name()) == wanted) {
            attribute.set_value(text.c_str());
            return;
        }
    }
    element.append_attribute(std::string(qualified).c_str()).set_value(text.c_str());
}

// A name's rank is its place in order, or -1 when it is not listed. With the order a, b, c and a
// parent holding a and c, a new b has rank 1 and goes before c, which has rank 2.
void insertOrdered(pugi::xml_node parent, pugi::xml_node child, std::span<const std::string_view> order)
{
    const auto rankOf = [&](std::string_view local) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (order[i] == local) {
                return std::ptrdiff_t(i);
            }
        }
        return -1;
    };
    const std::ptrdiff_t rank = rankOf(localNameOf(child.name()));
    if (rank >= 0) {
        for (pugi::xml_node other = parent.first_child(); other; other = other.next_sibling()) {
            // child may already be in parent, and must not be taken as its own neighbour.
            if (other == child || other.type() != pugi::node_element) {
                continue;
            }
            // Strictly greater, so child goes behind elements of its own name; unlisted ones have
            // -1 and are passed over.
            if (rankOf(localNameOf(other.name())) > rank) {
                parent.insert_move_before(child, other);
                return;
            }
        }
    }
    if (parent.last_child() != child) {
        parent.append_move(child);
    }
}

// Works from the marker outwards, making one new element per level. With P in container C, P
// holding x, marker, y, and Q after P: y moves to a new P2, then P2 and Q move to a new C2.
// container must be an ancestor of marker, and each cloner must append what it makes to the parent
// it is given.
pugi::xml_node splitAtMarker(pugi::xml_node container, pugi::xml_node marker, const XmlCloner& cloneInner,
                             const XmlCloner& cloneContainer)
{
    // The chain from the marker's parent up to the container.
    QList<pugi::xml_node> levels;
    for (pugi::xml_node at = marker.parent(); at; at = at.parent()) {
        levels.append(at);
        if (at == container) {
            break;
        }
    }
    // Read before the marker is removed, because removal destroys the node and its links.
    pugi::xml_node firstMoved = marker.next_sibling();
    marker.parent().remove_child(marker);

    pugi::xml_node lower;       // the new element made for the level below
    pugi::xml_node reachedVia;  // the child of the current level that holds the split
    for (qsizetype i = 0; i < levels.size(); ++i) {
        pugi::xml_node current = levels[i];
        pugi::xml_node holder = current.parent();
        pugi::xml_node made = current == container ? cloneContainer(current, holder) : cloneInner(current, holder);
        // Must come before the siblings are read: the cloner left lower as the last child of
        // current, so it would otherwise be moved with them and land behind what should follow it.
        if (lower) {
            made.append_move(lower);
        }
        pugi::xml_node next = i == 0 ? firstMoved : reachedVia.next_sibling();
        while (next) {
            // Read before the move, after which next has its siblings in made.
            pugi::xml_node following = next.next_sibling();
            made.append_move(next);
            next = following;
        }
        if (current == container) {
            // The cloner appended made at the end of holder, so it is brought back to stand right
            // behind container. The inner elements need no such step, as the next level moves
            // them.
            holder.insert_move_after(made, container);
            return made;
        }
        lower = made;
        reachedVia = current;
    }
    return {};
}

QString xmlSafe(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            // A character beyond U+FFFF is two units, kept or dropped together. Skipping the
            // second here means that a low surrogate met by the loop itself has no partner and is
            // dropped.
            if (i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                out.append(text[i]);
                out.append(text[i + 1]);
                ++i;
            }
            continue;
        }
        if (QChar::isLowSurrogate(c)) {
            continue;
        }
        // Forbidden characters vanish without a replacement, so the result may be shorter than
        // text: 'a', 0xB, 'b' gives "ab".
        if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)) {
            out.append(text[i]);
        }
    }
    return out;
}

} // namespace orvel
