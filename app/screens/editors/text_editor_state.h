#pragma once
// TextEditorState: what one open text editor edits, apart from its widgets.
// It holds the flow edit session (or why it could not open), the paragraph
// being edited, the undo stack of at most maxUndo snapshots with its redo
// stack, find and replace over the unlocked paragraphs, the format state the
// tools show, and whether a save or a leave may start. Every edit goes
// through it. It reports whether the paragraphs changed, and
// TextEditorScreen renders the result. Main thread only.
#include "services/doc_edit/editable_paragraph.h"
#include "services/doc_edit/flow_edit_session.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace orvel {

class TextEditorState {
public:
    static constexpr int maxUndo = 100;
    enum class ViewState { opening, failed, editing };

    // What the format tools show: off unless an unlocked paragraph is edited.
    struct FormatState {
        bool on = false;
        ParaStyle style = ParaStyle::body;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        ParaAlign align = ParaAlign::start;
        std::optional<std::uint32_t> colorArgb;
        // The edited paragraph can be deleted (it is not in a table).
        bool deletable = false;
        bool operator==(const FormatState&) const = default;
    };
    // A match that findNext reached: the paragraph and the match's span in it.
    struct FindHit {
        int position = -1;
        int start = 0;
        int end = 0;
        bool operator==(const FindHit&) const = default;
    };

    // The colours a paragraph can be given, in the tools' order.
    static const QList<std::uint32_t>& palette();
    // Whether a paragraph of style is bold when it says nothing of its own.
    static bool boldByDefault(ParaStyle style);

    // Back to opening: no session, no error, no steps, nothing edited.
    void reset();
    void opened(std::unique_ptr<FlowEditSession> session);
    void failed(std::exception_ptr error);

    ViewState viewState() const;
    FlowEditSession* session() const { return _session.get(); }
    std::exception_ptr error() const { return _error; }
    // The working paragraphs; empty without a session.
    const QList<EditableParagraph>& paragraphs() const;
    // Changes against the file as read; 0 without a session.
    int changeCount() const;
    bool dirty() const { return changeCount() > 0; }

    int undoDepth() const { return int(_undo.size()); }
    int redoDepth() const { return int(_redo.size()); }

    // The edited paragraph. Starting to edit one (also the same one again)
    // begins a typing run: the next typed text takes one undo step.
    std::optional<int> editing() const { return _editing; }
    // position exists and is not locked.
    bool editable(int position) const;
    // Edits position; false (nothing changes) when it is not editable.
    bool startEditing(int position);
    void stopEditing();
    std::optional<EditableParagraph> current() const;
    bool canFormat() const;
    // The tools show, and bold, italic and underline toggle, the selected
    // characters of the edited paragraph (from start to end, code units)
    // when some are selected, else the whole paragraph. Starting or
    // stopping to edit clears it.
    void setSelection(int start, int end);
    std::pair<int, int> selection() const { return _selection; }
    FormatState formatState() const;

    // The edits, each true when the paragraphs changed. type replaces the
    // edited paragraph's text; a typing run is one undo step.
    bool type(const QString& text);
    bool format(const ParagraphChanges& changes);
    bool applyStyle(ParaStyle style);
    bool toggleBold();
    bool toggleItalic();
    bool toggleUnderline();
    bool applyColor(std::uint32_t argb);
    bool applyAlign(ParaAlign align);
    // Inserts an empty paragraph after the edited one (else after the last)
    // and returns its position; none without a session.
    std::optional<int> addParagraph();
    // Removes the edited paragraph unless it is locked or in a table.
    bool deleteParagraph();
    // undo and redo begin a new typing run.
    bool undo();
    bool redo();

    // Matches and the paragraphs holding them, literal and case-blind, in
    // the unlocked paragraphs.
    std::pair<int, int> countMatches(const QString& query) const;
    // The first match in the paragraphs after the edited one, wrapping round.
    std::optional<FindHit> findNext(const QString& query) const;
    // Replaces every match literally (one undo step) and returns how many.
    int replaceAll(const QString& query, const QString& replacement);

    // A save may start: a document is open and no save runs or is weighed.
    bool canSave() const { return _session && !_saving && !_weighingLosses; }
    bool saving() const { return _saving; }
    void setSaving(bool on) { _saving = on; }
    void setWeighingLosses(bool on) { _weighingLosses = on; }
    // A leave may start: no save runs and no leave question is open.
    bool canLeave() const { return !_saving && !_closing; }
    // Leaving asks first: there are unsaved changes.
    bool leaveAsks() const { return dirty(); }
    void setClosing(bool on) { _closing = on; }

private:
    void checkpoint();
    bool setMark(std::optional<bool> ParagraphChanges::*mark, bool on);
    // Whether every selected character (else the paragraph) has the mark,
    // with what a character says nothing of taken as byDefault.
    bool marked(std::optional<bool> TextRun::*mark, bool byDefault) const;
    bool toggleMark(std::optional<bool> ParagraphChanges::*mark, std::optional<bool> TextRun::*inRun, bool byDefault);
    bool hasSelection() const;
    void remember(QList<EditableParagraph> snapshot);

    std::unique_ptr<FlowEditSession> _session;
    std::exception_ptr _error;
    QList<QList<EditableParagraph>> _undo;
    QList<QList<EditableParagraph>> _redo;
    std::optional<int> _editing;
    std::pair<int, int> _selection{0, 0};
    bool _checkpointTaken = false;
    bool _saving = false;
    bool _weighingLosses = false;
    bool _closing = false;
};

} // namespace orvel
