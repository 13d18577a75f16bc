/*
 * Turns the text editor's actions into paragraph changes in the flow edit session and keeps the
 * snapshots that undo and redo return to. An edit reads the edited paragraph through current,
 * keeps a copy of the whole paragraph list as it was, and updates the session, so a step back is a
 * full restore. Typed text shares one snapshot until _checkpointTaken is cleared. The edited
 * position and the selection outlive changes to the list, so they are checked again on use.
 * Counting, finding and replacing share one literal pattern, so they agree on what a match is.
 */
#include "screens/editors/text_editor_state.h"

#include <QRegularExpression>

#include <algorithm>

namespace orvel {

namespace {

// Escaping makes the query plain text: "a.b" finds "a.b" but not "axb".
QRegularExpression literalPattern(const QString& query)
{
    return QRegularExpression(QRegularExpression::escape(query),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::UseUnicodePropertiesOption);
}

// Matches do not overlap, since each search goes on from the end of the last match: "aa" in "aaaa"
// counts 2.
int countIn(const QString& text, const QRegularExpression& pattern)
{
    int count = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedLength() > 0) {
            ++count;
        }
    }
    return count;
}

} // namespace

const QList<std::uint32_t>& TextEditorState::palette()
{
    static const QList<std::uint32_t> colours{0xFF141414, 0xFFE63946, 0xFFFF5B1A, 0xFF2A9D4B,
                                              0xFF1D6FD8, 0xFF7B3FB5, 0xFF6B6B6B};
    return colours;
}

bool TextEditorState::boldByDefault(ParaStyle style)
{
    return style != ParaStyle::body;
}

// Clears the undo steps together with the session, since their snapshots belong to its paragraphs.
// The save and leave flags are left as they are.
void TextEditorState::reset()
{
    _error = nullptr;
    _session.reset();
    _undo.clear();
    _redo.clear();
    _editing.reset();
    _selection = {0, 0};
    _checkpointTaken = false;
}

void TextEditorState::opened(std::unique_ptr<FlowEditSession> session)
{
    _session = std::move(session);
    _error = nullptr;
}

// The session has to go here, because viewState looks at it before the error.
void TextEditorState::failed(std::exception_ptr error)
{
    _session.reset();
    _error = std::move(error);
}

TextEditorState::ViewState TextEditorState::viewState() const
{
    return _session ? ViewState::editing : _error ? ViewState::failed : ViewState::opening;
}

// Returns a reference into the session, or to a shared empty list when there is none. Copy it to
// keep the paragraphs as they were before an edit.
const QList<EditableParagraph>& TextEditorState::paragraphs() const
{
    static const QList<EditableParagraph> none;
    return _session ? _session->paragraphs() : none;
}

int TextEditorState::changeCount() const
{
    return _session ? _session->changeCount() : 0;
}

bool TextEditorState::editable(int position) const
{
    return _session && position >= 0 && position < _session->paragraphs().size()
        && !_session->paragraphs().at(position).lock;
}

// A refused position leaves the paragraph edited so far, its selection and its typing run in
// place.
bool TextEditorState::startEditing(int position)
{
    if (!editable(position)) {
        return false;
    }
    _editing = position;
    _selection = {0, 0};
    _checkpointTaken = false;
    return true;
}

void TextEditorState::stopEditing()
{
    _editing.reset();
    _selection = {0, 0};
    _checkpointTaken = false;
}

// Gives a copy, so callers can go on using it after the session changes. The upper bound is
// checked because undo, redo or a delete can shorten the list while _editing stays: position 3 of
// 4 names nothing once 3 paragraphs are left. A negative position cannot get in, as startEditing
// refuses it.
std::optional<EditableParagraph> TextEditorState::current() const
{
    if (!_session || !_editing || *_editing >= _session->paragraphs().size()) {
        return std::nullopt;
    }
    return _session->paragraphs().at(*_editing);
}

bool TextEditorState::canFormat() const
{
    const auto paragraph = current();
    return paragraph && !paragraph->lock;
}

// Bold, italic and underline follow the selection through marked; style, alignment and colour come
// from the whole paragraph.
TextEditorState::FormatState TextEditorState::formatState() const
{
    FormatState state;
    const std::optional<EditableParagraph> paragraph = canFormat() ? current() : std::nullopt;
    if (!paragraph) {
        return state;
    }
    state.on = true;
    state.style = paragraph->style;
    state.bold = marked(&TextRun::bold, false);
    state.italic = marked(&TextRun::italic, false);
    state.underline = marked(&TextRun::underline, false);
    state.align = paragraph->align;
    state.colorArgb = paragraph->colorArgb;
    state.deletable = !paragraph->inTable;
    return state;
}

// Drops the oldest snapshots beyond maxUndo, so a 101st pushes out the first. It leaves the redo
// stack alone because redo itself calls it.
void TextEditorState::remember(QList<EditableParagraph> snapshot)
{
    _undo.append(std::move(snapshot));
    while (_undo.size() > maxUndo) {
        _undo.removeFirst();
    }
}

// Must run before the session changes, or the step would hold the result instead of the state to
// go back to. It needs an open session. A new edit also ends what could be redone.
void TextEditorState::checkpoint()
{
    remember(_session->paragraphs());
    _redo.clear();
}

bool TextEditorState::type(const QString& text)
{
    const auto paragraph = current();
    if (!paragraph) {
        return false;
    }
    // Only the first text of a run takes a snapshot: typing "a", "ab", "abc" leaves one step, and
    // one undo removes all three.
    if (!_checkpointTaken) {
        checkpoint();
        _checkpointTaken = true;
    }
    ParagraphChanges changes;
    changes.text = text;
    _session->update(*_editing, paragraph->copyWith(changes));
    return true;
}

bool TextEditorState::format(const ParagraphChanges& changes)
{
    const auto paragraph = current();
    if (!paragraph || paragraph->lock) {
        return false;
    }
    checkpoint();
    _session->update(*_editing, paragraph->copyWith(changes));
    // Ends the typing run, so text typed after a format change gets its own step and undo does not
    // take back both at once.
    _checkpointTaken = false;
    return true;
}

bool TextEditorState::applyStyle(ParaStyle style)
{
    ParagraphChanges changes;
    changes.style = style;
    return format(changes);
}

bool TextEditorState::setMark(std::optional<bool> ParagraphChanges::*mark, bool on)
{
    ParagraphChanges changes;
    changes.*mark = on;
    return format(changes);
}

void TextEditorState::setSelection(int start, int end)
{
    // Puts the ends in order, so a selection made backwards from 7 to 3 is kept as {3, 7}.
    _selection = {std::min(start, end), std::max(start, end)};
}

// The start is compared with the present text, which may have become shorter since the selection
// was set: {5, 9} in a text of 4 counts as no selection.
bool TextEditorState::hasSelection() const
{
    const auto paragraph = current();
    return paragraph && _selection.first < _selection.second && _selection.first < paragraph->text.size();
}

bool TextEditorState::marked(std::optional<bool> TextRun::*mark, bool byDefault) const
{
    const auto paragraph = current();
    if (!paragraph) {
        return false;
    }
    if (!hasSelection()) {
        // Finds the paragraph's own member for the run's mark. Whatever is neither bold nor italic
        // is taken as underline, so a fourth mark would need its own case here.
        const std::optional<bool> EditableParagraph::*whole = mark == &TextRun::bold     ? &EditableParagraph::bold
                                                              : mark == &TextRun::italic ? &EditableParagraph::italic
                                                                                         : &EditableParagraph::underline;
        return ((*paragraph).*whole).value_or(byDefault);
    }
    const QList<TextRun> units = marksPerUnit(paragraph->runsOrWhole());
    // The end is cut to the units there are: a selection of 2 to 9 over 6 units checks 2 to 5.
    const int end = std::min<int>(_selection.second, int(units.size()));
    for (int k = _selection.first; k < end; ++k) {
        if (!(units[k].*mark).value_or(byDefault)) {
            return false;
        }
    }
    return true;
}

// One unmarked character makes marked false, so a partly bold selection first turns bold
// throughout and only the next toggle clears it. Both member pointers must name the same mark, one
// in the changes and one in the run.
bool TextEditorState::toggleMark(std::optional<bool> ParagraphChanges::*mark, std::optional<bool> TextRun::*inRun,
                                 bool byDefault)
{
    const auto paragraph = current();
    if (!paragraph) {
        return false;
    }
    const bool on = !marked(inRun, byDefault);
    if (!hasSelection()) {
        // This way ends in format, which checks the lock and takes the snapshot; the selection's
        // way below does both itself.
        return setMark(mark, on);
    }
    if (paragraph->lock) {
        return false;
    }
    // Gives the new value for the toggled mark and nothing for the other two.
    const auto given = [&](std::optional<bool> TextRun::*which) { return which == inRun ? std::optional(on) : std::nullopt; };
    checkpoint();
    _session->update(*_editing, paragraph->withMarks(_selection.first, _selection.second, given(&TextRun::bold),
                                                     given(&TextRun::italic), given(&TextRun::underline)));
    _checkpointTaken = false;
    return true;
}

// A paragraph that is not body text and says nothing about bold counts as bold, so its first
// toggle writes false.
bool TextEditorState::toggleBold()
{
    const auto paragraph = current();
    return paragraph && toggleMark(&ParagraphChanges::bold, &TextRun::bold, boldByDefault(paragraph->style));
}

bool TextEditorState::toggleItalic()
{
    return toggleMark(&ParagraphChanges::italic, &TextRun::italic, false);
}

bool TextEditorState::toggleUnderline()
{
    return toggleMark(&ParagraphChanges::underline, &TextRun::underline, false);
}

bool TextEditorState::applyColor(std::uint32_t argb)
{
    ParagraphChanges changes;
    changes.colorArgb = argb;
    return format(changes);
}

bool TextEditorState::applyAlign(ParaAlign align)
{
    ParagraphChanges changes;
    changes.align = align;
    return format(changes);
}

std::optional<int> TextEditorState::addParagraph()
{
    if (!_session) {
        return std::nullopt;
    }
    const int count = int(_session->paragraphs().size());
    // With paragraph 2 edited the anchor is 2 and the result 3. With none edited in a list of 5
    // the anchor is 4 and the result 5. An empty list uses anchor 0.
    const int anchor = _editing ? *_editing : std::max(0, count - 1);
    checkpoint();
    _session->insertAfter(anchor);
    const int now = int(_session->paragraphs().size());
    // The cap keeps the result inside the list even if the session inserted nothing.
    return now == 0 ? 0 : std::min(anchor + 1, now - 1);
}

bool TextEditorState::deleteParagraph()
{
    const auto paragraph = current();
    if (!paragraph || paragraph->lock || paragraph->inTable) {
        return false;
    }
    // The copy is taken first but remembered only once the list has shrunk. Calling checkpoint
    // here would add an empty step and lose the redo stack when nothing is removed.
    QList<EditableParagraph> before = _session->paragraphs();
    _session->remove(*_editing);
    // The session ignores what it may not remove: no step then.
    if (_session->paragraphs().size() == before.size()) {
        return false;
    }
    remember(std::move(before));
    _redo.clear();
    return true;
}

// Each undo moves one step over to the redo stack. As new edits clear that stack, the two together
// stay within maxUndo.
bool TextEditorState::undo()
{
    if (!_session || _undo.isEmpty()) {
        return false;
    }
    _redo.append(_session->paragraphs());
    _session->restore(_undo.takeLast());
    _checkpointTaken = false;
    return true;
}

bool TextEditorState::redo()
{
    if (!_session || _redo.isEmpty()) {
        return false;
    }
    // Uses remember and not checkpoint, which would clear the redo steps still waiting.
    remember(_session->paragraphs());
    _session->restore(_redo.takeLast());
    _checkpointTaken = false;
    return true;
}

// For "a" in "banana", "cat" and "dog" the result is {4, 2}: four matches in two paragraphs.
std::pair<int, int> TextEditorState::countMatches(const QString& query) const
{
    if (!_session || query.isEmpty()) {
        return {0, 0};
    }
    const QRegularExpression pattern = literalPattern(query);
    int matches = 0;
    int paragraphs = 0;
    for (const EditableParagraph& paragraph : _session->paragraphs()) {
        if (paragraph.lock) {
            continue;
        }
        const int n = countIn(paragraph.text, pattern);
        matches += n;
        paragraphs += n > 0 ? 1 : 0;
    }
    return {matches, paragraphs};
}

std::optional<TextEditorState::FindHit> TextEditorState::findNext(const QString& query) const
{
    if (!_session || query.isEmpty()) {
        return std::nullopt;
    }
    const QRegularExpression pattern = literalPattern(query);
    const int n = int(_session->paragraphs().size());
    const int k = _editing ? *_editing : -1;
    for (int i = 0; i < n; ++i) {
        // With 5 paragraphs and 3 edited the order is 4, 0, 1, 2, 3, so the edited one comes last.
        // With none edited k is -1 and the search starts at 0. Only the first match of a paragraph
        // is reported.
        const int position = ((k + 1 + i) % n + n) % n;
        const EditableParagraph& paragraph = _session->paragraphs().at(position);
        if (paragraph.lock) {
            continue;
        }
        const QRegularExpressionMatch match = pattern.match(paragraph.text);
        if (match.hasMatch() && match.capturedLength() > 0) {
            return FindHit{position, int(match.capturedStart()), int(match.capturedEnd())};
        }
    }
    return std::nullopt;
}

int TextEditorState::replaceAll(const QString& query, const QString& replacement)
{
    if (!_session || query.isEmpty()) {
        return 0;
    }
    const QRegularExpression pattern = literalPattern(query);
    // New texts are collected first and written after the loop, so the session's list does not
    // change while it is walked, and a query without matches takes no undo step.
    QList<std::pair<int, EditableParagraph>> changed;
    int total = 0;
    const QList<EditableParagraph>& paragraphs = _session->paragraphs();
    for (int i = 0; i < paragraphs.size(); ++i) {
        const EditableParagraph& paragraph = paragraphs.at(i);
        if (paragraph.lock) {
            continue;
        }
        const int n = countIn(paragraph.text, pattern);
        if (n == 0) {
            continue;
        }
        total += n;
        // Literal replacement: no back references, whatever the text holds.
        QString text;
        qsizetype from = 0;
        // Copies the text between matches and puts the replacement in for each: "a cat, Cat!" with
        // "cat" to "dog" becomes "a " + "dog" + ", " + "dog" + "!". Inserted text is not searched
        // again, so replacing "a" by "aa" comes to an end.
        auto it = pattern.globalMatch(paragraph.text);
        while (it.hasNext()) {
            const auto m = it.next();
            text += QStringView(paragraph.text).mid(from, m.capturedStart() - from);
            text += replacement;
            from = m.capturedEnd();
        }
        text += QStringView(paragraph.text).mid(from);
        ParagraphChanges changes;
        changes.text = text;
        changed.append({i, paragraph.copyWith(changes)});
    }
    if (total == 0) {
        return 0;
    }
    // One snapshot before the first update makes the whole replacement a single step.
    checkpoint();
    for (const auto& [i, paragraph] : changed) {
        _session->update(i, paragraph);
    }
    _checkpointTaken = false;
    return total;
}

} // namespace orvel
