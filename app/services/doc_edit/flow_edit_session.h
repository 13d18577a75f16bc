#pragma once
// One open flow document (DOCX, ODT, RTF, text, Markdown) while the user
// edits it: the paragraphs as read, and the working list the editor changes.
// Saving has the format's writer patch the working list into the bytes read
// at opening. Main thread only; a save may end after its session is gone.
#include "core/document_type.h"
#include "services/doc_edit/editable_paragraph.h"
#include "services/doc_edit/save_losses.h"
#include "services/office/edit_writer.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace orvel {

class FlowEditSession {
public:
    virtual ~FlowEditSession() = default;

    virtual DocumentType type() const = 0;
    // The working list; the reference stays valid until the next mutation.
    virtual const QList<EditableParagraph>& paragraphs() const = 0;
    // Text and Markdown in a legacy single-byte encoding.
    virtual bool legacyEncoding() const = 0;
    // The reader cut the file at its limits: only its start is edited, and
    // saving over it is refused.
    virtual bool truncated() const = 0;

    // The mutators never fail and never say whether they acted: bad indexes,
    // locked paragraphs (update, remove) and table paragraphs (remove) are
    // ignored. insertAfter puts a blank paragraph at index + 1, clamped.
    virtual void update(int index, EditableParagraph paragraph) = 0;
    virtual void insertAfter(int index) = 0;
    virtual void remove(int index) = 0;
    virtual void restore(QList<EditableParagraph> paragraphs) = 0;

    // Changes against the paragraphs as read: each added, removed or changed
    // paragraph counts 1.
    virtual int changeCount() const = 0;

    // Writes the edited document to file atomically. Over the opened file it
    // is refused with DocEditException "changedOnDisk" when another program
    // changed the file since it was opened, and "truncated" when the reader
    // kept only part of the file; nothing is written then. Other failures:
    // DocEditException from the writer, AppException editErrLegacySave, or
    // the file system's error. A failed save leaves the session as it was.
    QCoro::Task<void> save(QString file) { return writer()(std::move(file)); }
    // The save of the working list as it is now, to be written later.
    virtual EditWriter writer() const = 0;

    // What save of the working list would leave out of the file (worked out
    // in a background worker): only RTF ever loses anything.
    virtual QCoro::Task<SaveLosses> saveLosses() = 0;
};

} // namespace orvel
