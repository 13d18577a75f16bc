/*
 * Turns paragraph styles, alignments and locks into names and back, and derives changed copies of
 * a paragraph while its text and character runs stay in step. copyWith and withMarks start from a
 * copy, work out a new run list and hand it to settleRuns, which fits it to the copy's text, so
 * the text has to be set first. Edits go through lists with one entry per UTF-16 code unit, made
 * by marksPerUnit, which turns changes of range into plain indexing. The paragraph the call is
 * made on is not modified.
 */
#include "services/doc_edit/editable_paragraph.h"

#include "core/enum_names.h"
#include "services/doc_edit/text_edit.h"

#include <algorithm>
#include <array>

namespace orvel {

namespace {

// Each table serves both directions, so the name written for a value is the one looked up when
// reading.
constexpr auto styleNames = enumNames<ParaStyle>({
    {ParaStyle::title, "title"}, {ParaStyle::heading1, "heading1"}, {ParaStyle::heading2, "heading2"},
    {ParaStyle::body, "body"},
});
constexpr auto alignNames = enumNames<ParaAlign>({
    {ParaAlign::start, "start"}, {ParaAlign::center, "center"}, {ParaAlign::end, "end"},
    {ParaAlign::justify, "justify"},
});
constexpr auto lockNames = enumNames<ParaLock>({
    {ParaLock::drawing, "drawing"}, {ParaLock::field, "field"}, {ParaLock::revision, "revision"},
});

} // namespace

QString toString(ParaStyle style)
{
    return styleNames.toString(style);
}

QString toString(ParaAlign align)
{
    return alignNames.toString(align);
}

QString toString(ParaLock lock)
{
    return lockNames.toString(lock);
}

std::optional<ParaStyle> paraStyleFromString(const QString& name)
{
    return styleNames.fromString(name);
}

std::optional<ParaAlign> paraAlignFromString(const QString& name)
{
    return alignNames.fromString(name);
}

std::optional<ParaLock> paraLockFromString(const QString& name)
{
    return lockNames.fromString(name);
}

EditableParagraph EditableParagraph::copyWith(const ParagraphChanges& changes) const
{
    EditableParagraph copy = *this;
    std::optional<QList<TextRun>> runs;
    if (changes.text) {
        copy.text = *changes.text;
        if (!this->runs.isEmpty()) {
            // text is still the old text here and copy.text the new one; the runs have to be
            // carried over from the pair.
            runs = runsAfterTextEdit(text, this->runs, copy.text);
            if (copy.text.isEmpty()) {
                // Typing into the emptied paragraph goes on in its first marks.
                copy.bold = this->runs.first().bold;
                copy.italic = this->runs.first().italic;
                copy.underline = this->runs.first().underline;
            }
        }
    }
    // Runs given win over those carried from the old text, but the marks applied below still
    // overwrite them.
    if (changes.runs) {
        runs = *changes.runs;
    }
    // Marks alone also need the runs rewritten, or the old run marks would contradict the new
    // paragraph mark. With runs of 3 bold and 2 plain units, bold = true makes both bold, and
    // settleRuns merges them into one formatting with no run list.
    if (!runs && !this->runs.isEmpty() && (changes.bold || changes.italic || changes.underline)) {
        runs = this->runs;
    }
    if (changes.style) {
        copy.style = *changes.style;
    }
    if (changes.align) {
        copy.align = *changes.align;
    }
    const auto mark = [&](std::optional<bool> EditableParagraph::*field, std::optional<bool> TextRun::*inRun,
                          const std::optional<bool>& given) {
        if (!given) {
            return;
        }
        copy.*field = given;
        if (runs) {
            for (TextRun& run : *runs) {
                run.*inRun = given;
            }
        }
    };
    mark(&EditableParagraph::bold, &TextRun::bold, changes.bold);
    mark(&EditableParagraph::italic, &TextRun::italic, changes.italic);
    mark(&EditableParagraph::underline, &TextRun::underline, changes.underline);
    // An empty value means "keep", so a colour can be set or replaced through here but not
    // cleared.
    if (changes.colorArgb) {
        copy.colorArgb = changes.colorArgb;
    }
    if (runs) {
        copy.settleRuns(std::move(*runs));
    }
    return copy;
}

EditableParagraph EditableParagraph::withMarks(int start, int end, std::optional<bool> bold,
                                               std::optional<bool> italic, std::optional<bool> underline) const
{
    // end is clamped against the clamped start, so a reversed range becomes empty: with 5 units,
    // start 7 and end 2 both become 5 and no unit changes.
    start = std::clamp(start, 0, int(text.size()));
    end = std::clamp(end, start, int(text.size()));
    // The loop indexes units by text position, which relies on the runs covering the whole text.
    // Marking units 1 to 3 of a plain "abcde" bold leaves runs of 1, 2 and 2.
    QList<TextRun> units = marksPerUnit(runsOrWhole());
    for (int k = start; k < end; ++k) {
        if (bold) {
            units[k].bold = bold;
        }
        if (italic) {
            units[k].italic = italic;
        }
        if (underline) {
            units[k].underline = underline;
        }
    }
    EditableParagraph copy = *this;
    if (start == 0 && end == text.size()) {
        // The whole text: also what a paragraph emptied later keeps.
        copy.bold = bold ? bold : copy.bold;
        copy.italic = italic ? italic : copy.italic;
        copy.underline = underline ? underline : copy.underline;
    }
    copy.settleRuns(std::move(units));
    return copy;
}

QList<TextRun> EditableParagraph::runsOrWhole() const
{
    // An empty text gives an empty list, since a run of length 0 would cover nothing.
    if (!runs.isEmpty() || text.isEmpty()) {
        return runs;
    }
    return {TextRun{int(text.size()), bold, italic, underline}};
}

// Expects text to be final, because lengths are measured against it. When nothing is left to
// cover, the runs are cleared but bold, italic and underline stay, so an emptied paragraph keeps
// its marks.
void EditableParagraph::settleRuns(QList<TextRun> given)
{
    QList<TextRun> merged;
    int total = 0;
    for (const TextRun& run : given) {
        // Cuts a run at the end of the text: with 5 units and runs of 3 and 4, the second becomes
        // 2. Runs with nothing left are dropped.
        const int length = std::min(run.length, int(text.size()) - total);
        if (length <= 0) {
            continue;
        }
        total += length;
        if (!merged.isEmpty() && merged.last().sameMarks(run)) {
            merged.last().length += length;
        } else {
            merged.append(run);
            merged.last().length = length;
        }
    }
    // Runs that end early are stretched through the last one: 2 and 1 over 5 units become 2 and 3.
    if (total < text.size() && !merged.isEmpty()) {
        merged.last().length += int(text.size()) - total;
    }
    if (merged.isEmpty()) {
        runs.clear();
        return;
    }
    // An empty mark counts as a value of its own here: true beside empty is a difference and gives
    // none, just as true beside false does.
    const auto shared = [&](std::optional<bool> TextRun::*field) {
        QList<std::optional<bool>> values;
        for (const TextRun& run : merged) {
            if (!values.contains(run.*field)) {
                values.append(run.*field);
            }
        }
        return values.size() == 1 ? values.first() : std::nullopt;
    };
    bold = shared(&TextRun::bold);
    italic = shared(&TextRun::italic);
    underline = shared(&TextRun::underline);
    if (merged.size() == 1) {
        merged.clear();
    }
    runs = std::move(merged);
}

QList<TextRun> marksPerUnit(const QList<TextRun>& runs)
{
    QList<TextRun> units;
    for (const TextRun& run : runs) {
        for (int k = 0; k < run.length; ++k) {
            units.append(TextRun{1, run.bold, run.italic, run.underline});
        }
    }
    return units;
}

QList<TextRun> runsAfterTextEdit(const QString& oldText, const QList<TextRun>& runs, const QString& newText)
{
    QList<TextRun> units = marksPerUnit(runs);
    if (units.isEmpty() || oldText.isEmpty()) {
        return {};
    }
    // Padding with the last marks, then cutting with resize, gives exactly one unit per code unit
    // of oldText, whatever the runs added up to.
    while (units.size() < oldText.size()) {
        units.append(units.last());
    }
    units.resize(oldText.size());
    const TextRun first = units.first();
    const QList<TextEdit> edits = diffTextEdits(oldText, newText);
    // Edits are applied from the last to the first, so a change of length does not shift the
    // starts still to be used.
    for (qsizetype e = edits.size() - 1; e >= 0; --e) {
        const TextEdit& edit = edits[e];
        const qsizetype start = std::clamp<qsizetype>(edit.start, 0, units.size());
        const qsizetype length = std::clamp<qsizetype>(edit.length, 0, units.size() - start);
        // The marks are taken before the removal, while the replaced unit is still there. With "a"
        // bold and "bc" plain, inserting at 1 takes the bold of "a", while replacing "b" takes its
        // plain marks. first stands in when later edits have already removed every unit.
        const TextRun marks = length > 0 ? units[start] : start > 0 ? units[start - 1] : units.value(0, first);
        units.remove(start, length);
        units.insert(start, edit.text.size(), marks);
    }
    QList<TextRun> result;
    for (const TextRun& unit : units) {
        if (!result.isEmpty() && result.last().sameMarks(unit)) {
            ++result.last().length;
        } else {
            result.append(unit);
        }
    }
    return result;
}

} // namespace orvel
