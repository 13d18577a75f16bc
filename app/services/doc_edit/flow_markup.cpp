/*
 * Supplies helpers for patching paragraphs in an XML tree: collecting text, testing ancestry,
 * copying an element's shell, splitting a paragraph at markers and swapping a segment's nodes. Two
 * further functions relate the working list to source paragraphs by index, ignoring entries
 * outside 0 to count - 1. The tree functions work on pugixml handles, so splitting and replacing
 * change the document the caller holds.
 */
#include "services/doc_edit/flow_markup.h"

namespace orvel {

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> names)
{
    for (const auto name : names) {
        if (value == name) {
            return true;
        }
    }
    return false;
}

QString innerTextOf(const pugi::xml_node& node)
{
    struct Collect : pugi::xml_tree_walker {
        QString text;
        bool for_each(pugi::xml_node& n) override
        {
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
                text += fromXml(n.value());
            }
            // Returning true keeps the walk going; false would end it and lose the text that
            // follows.
            return true;
        }
    } collect;
    pugi::xml_node walked = node;
    walked.traverse(collect);
    return collect.text;
}

// The search starts at the parent, so a node does not enclose itself.
bool encloses(const pugi::xml_node& ancestor, pugi::xml_node node)
{
    for (node = node.parent(); node; node = node.parent()) {
        if (node == ancestor) {
            return true;
        }
    }
    return false;
}

pugi::xml_node copyNameAndAttributes(const pugi::xml_node& original, pugi::xml_node parent, std::string_view skipLocal)
{
    pugi::xml_node copy = makeElement(parent, original.name());
    for (pugi::xml_attribute a = original.first_attribute(); a; a = a.next_attribute()) {
        // The comparison uses the local name, so the attribute is left out whatever its prefix; an
        // empty skipLocal copies all of them.
        if (skipLocal.empty() || localNameOf(a.name()) != skipLocal) {
            copy.append_copy(a);
        }
    }
    return copy;
}

QList<pugi::xml_node> splitAtMarkers(pugi::xml_node paragraph, const QList<pugi::xml_node>& markers,
                                     const XmlCloner& cloneInner, const XmlCloner& cloneParagraph)
{
    QList<pugi::xml_node> pieces{paragraph};
    for (const pugi::xml_node& marker : markers) {
        qsizetype at = pieces.size() - 1;
        // Searches from the last piece back, as markers in document order tend to lie there; with
        // no match the last piece is split. Inserting at at + 1 keeps the pieces in order, and n
        // markers give n + 1 pieces.
        for (qsizetype k = pieces.size() - 1; k >= 0; --k) {
            if (encloses(pieces[k], marker)) {
                at = k;
                break;
            }
        }
        pieces.insert(at + 1, splitAtMarker(pieces[at], marker, cloneInner, cloneParagraph));
    }
    return pieces;
}

void replaceSegmentNodes(pugi::xml_node container, const QList<pugi::xml_node>& oldNodes,
                         const QList<pugi::xml_node>& made)
{
    const pugi::xml_node anchor = oldNodes.isEmpty() ? pugi::xml_node() : oldNodes.first();
    // The new nodes go in before the old ones are removed, because the first old node marks the
    // place. If it is no longer a direct child of container, nothing is inserted. A node must not
    // be in both lists, or it would be removed again below.
    if (anchor && anchor.parent() == container) {
        for (const pugi::xml_node& node : made) {
            container.insert_move_before(node, anchor);
        }
    }
    for (const pugi::xml_node& old : oldNodes) {
        if (old.parent() == container) {
            container.remove_child(old);
        }
    }
}

QSet<int> mappedIndexes(const QList<EditableParagraph>& paragraphs, qsizetype count)
{
    QSet<int> mapped;
    for (const EditableParagraph& entry : paragraphs) {
        if (entry.index >= 0 && entry.index < count) {
            mapped.insert(entry.index);
        }
    }
    return mapped;
}

// after is a position in the list, not a paragraph index. For indexes 4, -1, -1, 7 with after = 1
// and count = 10 the result is 7; with count = 7 it is none.
std::optional<int> nextMappedIndex(const QList<EditableParagraph>& paragraphs, qsizetype after, qsizetype count)
{
    for (qsizetype later = after + 1; later < paragraphs.size(); ++later) {
        const int index = paragraphs[later].index;
        if (index >= 0 && index < count) {
            return index;
        }
    }
    return std::nullopt;
}

} // namespace orvel
