#pragma once
// Steps the DOCX and ODT writers share on their parsed parts: name tests,
// inner text, the split of a paragraph at its markers, and the walk over the
// working list. Synchronous; run inside the flow session's background worker.
#include "services/doc_edit/editable_paragraph.h"
#include "services/office/xml_util.h"
#include "services/doc_edit/text_edit.h"

#include <QList>
#include <QSet>
#include <QString>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace orvel {

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> names);

// The values of all text and CDATA nodes below node, joined unchanged
// (without recursion, so deep nesting costs no stack).
QString innerTextOf(const pugi::xml_node& node);

bool encloses(const pugi::xml_node& ancestor, pugi::xml_node node);

// A new element appended to parent with original's name and attributes (but
// those whose local name is skipLocal).
pugi::xml_node copyNameAndAttributes(const pugi::xml_node& original, pugi::xml_node parent,
                                     std::string_view skipLocal = {});

// Splits the paragraph at each marker in order: the piece holding a marker
// (the last when none does) is split with splitAtMarker and the new piece
// follows it. Gives the pieces in document order.
QList<pugi::xml_node> splitAtMarkers(pugi::xml_node paragraph, const QList<pugi::xml_node>& markers,
                                     const XmlCloner& cloneInner, const XmlCloner& cloneParagraph);

// The indexes of the working list that name one of count paragraphs read.
QSet<int> mappedIndexes(const QList<EditableParagraph>& paragraphs, qsizetype count);
// The index of the first working paragraph after position `after` that
// names one of count paragraphs read.
std::optional<int> nextMappedIndex(const QList<EditableParagraph>& paragraphs, qsizetype after, qsizetype count);

// Diffs the segments' joined texts against newText, applies the edits and
// rebuilds every segment an edit reached; gives the split markers that the
// rebuilds placed, in order.
template <typename Seg, typename Rebuild>
QList<pugi::xml_node> patchSegments(QList<Seg>& segments, const QString& newText, Rebuild rebuild)
{
    QString joined;
    for (const Seg& segment : segments) {
        joined += segment.text;
    }
    applyEditsToSegments(segments, diffTextEdits(joined, newText));
    QList<pugi::xml_node> markers;
    for (Seg& segment : segments) {
        if (segment.changed) {
            markers.append(rebuild(segment));
        }
    }
    return markers;
}

// Puts made (already children of container) where the first of oldNodes
// stood (left at the end when it is gone or there is none) and removes
// oldNodes.
void replaceSegmentNodes(pugi::xml_node container, const QList<pugi::xml_node>& oldNodes,
                         const QList<pugi::xml_node>& made);

// The models of the paragraphs a reader collected, in document order.
template <typename Para>
QList<EditableParagraph> paragraphModels(const QList<Para>& paras)
{
    QList<EditableParagraph> models;
    models.reserve(paras.size());
    for (const Para& para : paras) {
        models.append(para.model);
    }
    return models;
}

// The writers' walk over the working list: paras are the paragraphs read
// again (index = position). Those no entry names are dropped through remove
// unless keep says otherwise; each entry naming one is updated; each new
// entry is made after the previous element (create gets it, whether the next
// named entry lies in a table when the previous one did, and whether the
// previous one did) and updated. update gives the element after which the
// next new paragraph goes.
template <typename Para, typename Keep, typename Remove, typename Update, typename Create>
void applyWorkingList(QList<Para>& paras, const QList<EditableParagraph>& paragraphs, Keep keep, Remove remove,
                      Update update, Create create)
{
    const qsizetype count = paras.size();
    const QSet<int> mapped = mappedIndexes(paragraphs, count);
    for (Para& para : paras) {
        if (!mapped.contains(para.index) && !keep(para)) {
            remove(para);
        }
    }
    pugi::xml_node previous;
    bool previousInTable = false;
    for (qsizetype k = 0; k < paragraphs.size(); ++k) {
        const EditableParagraph& entry = paragraphs[k];
        if (entry.index >= count) {
            continue;
        }
        if (entry.index >= 0) {
            Para& para = paras[entry.index];
            previous = update(para, entry);
            previousInTable = para.inTable;
            continue;
        }
        const std::optional<int> next = nextMappedIndex(paragraphs, k, count);
        const bool nextInTable = previousInTable && next && paras[*next].inTable;
        Para made = create(previous, nextInTable, previousInTable);
        previous = update(made, entry);
        previousInTable = false;
    }
}

// The common value, or none for an empty list or differing values.
template <typename T>
std::optional<T> sameOf(const QList<std::optional<T>>& values)
{
    if (values.isEmpty()) {
        return std::nullopt;
    }
    for (const auto& v : values) {
        if (v != values.first()) {
            return std::nullopt;
        }
    }
    return values.first();
}

} // namespace orvel
