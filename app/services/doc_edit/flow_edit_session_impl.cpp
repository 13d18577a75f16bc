/*
 * Opens a flow document, holds its working list of paragraphs and writes that list back through
 * the writer for its type. open reads and parses the file and builds the session, which keeps the
 * source bytes, the baseline and a working copy. Mutators change only the working copy and then
 * call changed, which drops the cached count and view. writer packs the present state into a
 * function that can outlive the session. The one thing such a function shares with the session is
 * the file stamp, which each successful save replaces.
 */
#include "services/doc_edit/flow_edit_session_impl.h"

#include "services/doc_edit/can_edit_as_flow.h"
#include "services/office/doc_edit_exception.h"
#include "services/doc_edit/docx_flow.h"
#include "services/office/edit_common.h"
#include "services/doc_edit/odt_flow.h"
#include "services/doc_edit/rtf_flow.h"
#include "services/doc_edit/text_flow.h"
#include "services/office/text_document.h"

#include <QHash>
#include <QSet>

namespace orvel {

namespace {

// truncated is set only by the RTF reader; for the other types it stays false.
struct Parsed {
    QList<EditableParagraph> paragraphs;
    bool truncated = false;
};

Parsed parse(DocumentType type, const QByteArray& bytes)
{
    Parsed parsed;
    switch (type) {
    case DocumentType::docx:
        parsed.paragraphs = docxParagraphs(bytes);
        break;
    case DocumentType::odt:
        parsed.paragraphs = odtParagraphs(bytes);
        break;
    case DocumentType::rtf:
        parsed.paragraphs = rtfParagraphs(bytes, &parsed.truncated);
        break;
    case DocumentType::text:
    case DocumentType::markdown:
        parsed.paragraphs = textParagraphs(bytes);
        break;
    default:
        throw DocEditException(DocEditCode::unsupported);
    }
    return parsed;
}

// bytes has to be the source that parse read, since a paragraph's index refers to its position
// there.
QByteArray write(DocumentType type, const QByteArray& bytes, const QList<EditableParagraph>& paragraphs)
{
    switch (type) {
    case DocumentType::docx:
        return docxSave(bytes, paragraphs);
    case DocumentType::odt:
        return odtSave(bytes, paragraphs);
    case DocumentType::rtf:
        return rtfSave(bytes, paragraphs);
    case DocumentType::text:
    case DocumentType::markdown:
        return textSave(bytes, paragraphs);
    default:
        throw DocEditException(DocEditCode::unsupported);
    }
}

bool same(const EditableParagraph& a, const EditableParagraph& b)
{
    return a.index == b.index && a.text == b.text && a.style == b.style && a.align == b.align && a.bold == b.bold
           && a.italic == b.italic && a.underline == b.underline && a.colorArgb == b.colorArgb && a.rtl == b.rtl;
}

// The save of a working list taken from a session: it holds copies only,
// since the screen that owns the session may close while the file is written.
QCoro::Task<void> writeFlow(std::shared_ptr<EditSourceStamp> stamp, bool truncated, DocumentType type,
                            QByteArray source, QList<EditableParagraph> working, bool changed, QString file)
{
    // Only a save over the opened file is refused; a partly read document can still be written
    // under another name. The check comes first, so nothing has been written when it throws.
    if (truncated && stamp->names(file)) {
        throw DocEditException(DocEditCode::truncated, file);
    }
    QByteArray output = source;
    if (changed) {
        auto writing = runInIsolate([type, source, working]() { return write(type, source, working); });
        output = co_await std::move(writing);
    }
    auto replacing = writeOverEditSource(std::move(file), std::move(output), *stamp);
    // A failed write throws before the stamp is assigned, so the old one stays. After a success
    // the session sees the new stamp through the shared pointer, and its next save is checked
    // against that.
    EditSourceStamp replaced = co_await std::move(replacing);
    *stamp = std::move(replaced);
}

} // namespace

QCoro::Task<std::unique_ptr<FlowEditSessionImpl>> FlowEditSessionImpl::open(QString file)
{
    const DocumentType type = documentTypeOf(file);
    if (!canEditAsFlow(type)) {
        throw DocEditException(DocEditCode::unsupported);
    }
    // Tasks are named before they are awaited: GCC 12 destroys the locals of
    // a coroutine twice when a temporary's co_await throws.
    auto reading = readEditSourceStamped(file);
    EditSource source = co_await std::move(reading);
    // The worker gets its own copy of the bytes, because source is still needed to build the
    // session afterwards.
    auto parsing = runInIsolate([type, bytes = source.bytes]() { return parse(type, bytes); });
    Parsed parsed = co_await std::move(parsing);
    co_return std::make_unique<FlowEditSessionImpl>(type, std::move(source), std::move(parsed.paragraphs), parsed.truncated);
}

// _working is copied from _baseline, which depends on _baseline being declared before it in the
// class.
FlowEditSessionImpl::FlowEditSessionImpl(DocumentType type, EditSource source, QList<EditableParagraph> baseline,
                                         bool truncated)
    : _type(type), _source(std::move(source.bytes)), _stamp(std::make_shared<EditSourceStamp>(std::move(source.stamp))),
      _baseline(std::move(baseline)), _working(_baseline), _truncated(truncated)
{
    // Reads _source rather than source.bytes, which has been moved from by now.
    _legacy = (type == DocumentType::text || type == DocumentType::markdown) && isLegacyEncodedText(_source);
}

// Has to follow each change to _working; otherwise changeCount and paragraphs would go on
// returning the earlier state.
void FlowEditSessionImpl::changed()
{
    _changeCount.reset();
    _view.reset();
}

const QList<EditableParagraph>& FlowEditSessionImpl::paragraphs() const
{
    // The reference handed out points into this cached copy, not into _working, and ends when
    // changed resets it.
    if (!_view) {
        _view = _working;
    }
    return *_view;
}

void FlowEditSessionImpl::update(int index, EditableParagraph paragraph)
{
    // The lock tested is that of the paragraph in the list, not of the one passed in.
    if (index < 0 || index >= _working.size() || _working[index].lock) {
        return;
    }
    _working[index] = std::move(paragraph);
    changed();
}

void FlowEditSessionImpl::insertAfter(int index)
{
    // Index -1 inserts at the front, and 10 in a list of 3 appends at 3. Widening before adding 1
    // keeps the largest int from overflowing.
    const qsizetype at = std::clamp<qsizetype>(qsizetype(index) + 1, 0, _working.size());
    _working.insert(at, EditableParagraph::blank());
    changed();
}

void FlowEditSessionImpl::remove(int index)
{
    if (index < 0 || index >= _working.size() || _working[index].inTable || _working[index].lock) {
        return;
    }
    _working.removeAt(index);
    changed();
}

// Paragraphs keep the indexes they come with, so a removed one that returns is matched to its
// baseline entry again.
void FlowEditSessionImpl::restore(QList<EditableParagraph> paragraphs)
{
    _working = std::move(paragraphs);
    changed();
}

int FlowEditSessionImpl::changeCount() const
{
    if (_changeCount) {
        return *_changeCount;
    }
    // The pointers lead into _baseline, which stays unmodified while they are in use.
    QHash<int, const EditableParagraph*> byIndex;
    for (const EditableParagraph& paragraph : _baseline) {
        byIndex.insert(paragraph.index, &paragraph);
    }
    int count = 0;
    QSet<int> met;
    for (const EditableParagraph& paragraph : _working) {
        // New paragraphs find no baseline entry and count as added. With a baseline of 0, 1, 2 and
        // a working list of 0, -1 and 2 with new text, the new one, the changed one and the
        // missing 1 give 3.
        const auto it = paragraph.index >= 0 ? byIndex.constFind(paragraph.index) : byIndex.cend();
        if (it == byIndex.cend() || !same(**it, paragraph)) {
            ++count;
        }
        if (paragraph.index >= 0) {
            met.insert(paragraph.index);
        }
    }
    for (const EditableParagraph& paragraph : _baseline) {
        if (!met.contains(paragraph.index)) {
            ++count;
        }
    }
    _changeCount = count;
    return count;
}

EditWriter FlowEditSessionImpl::writer() const
{
    // changed is worked out when the writer is made, so it matches the list captured beside it
    // even if the session is edited before the write.
    return [stamp = _stamp, truncated = _truncated, type = _type, source = _source, working = _working,
            changed = changeCount() != 0](QString file) {
        return writeFlow(stamp, truncated, type, source, working, changed, std::move(file));
    };
}

QCoro::Task<SaveLosses> FlowEditSessionImpl::saveLosses()
{
    SaveLosses losses;
    if (_type != DocumentType::rtf || changeCount() == 0) {
        co_return losses; // an unchanged file is written as it was read
    }
    // The worker gets copies, and after the wait only the local losses is used, so neither depends
    // on the session's members.
    auto working = runInIsolate([source = _source, paragraphs = _working]() { return rtfSaveLosses(source, paragraphs); });
    losses = co_await std::move(working);
    co_return losses;
}

} // namespace orvel
