#pragma once
// The screen of the compare tool: an original and a new version, their page
// texts read side by side, the word difference worked out in a background
// worker and shown on the screen (the changes with a little context, or the
// whole text). Nothing is written. Laid out by the tool scaffold; in a wide
// window the result is its preview, in the main area beside the two slots.
// Main thread only.
#include "screens/pdf/pdf_pages_tool_state.h"
#include "services/pdf/text_diff.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace orvel {

class PdfService;
class ComparePdfsScreen : public PdfPagesToolState {
    Q_OBJECT
public:
    static constexpr int maxHunks = 200;
    static constexpr int contextWords = 8;
    static constexpr int wholeTextBudget = 40000;

    explicit ComparePdfsScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~ComparePdfsScreen() override;

    // The changes-only view: one rich text per hunk, at most maxHunks, each
    // with up to contextWords words of the same text before and after.
    static QStringList hunksHtml(const TextDiff& diff, QColor removed, QColor added);
    static int hunkCount(const TextDiff& diff);
    // The whole-text view: the spans in order until wholeTextBudget characters are shown.
    static QString wholeHtml(const TextDiff& diff, QColor removed, QColor added);

    const std::optional<QString>& original() const { return _original; }
    const std::optional<QString>& newVersion() const { return _newVersion; }
    const std::optional<TextDiff>& diff() const { return _diff; }
    const std::optional<QString>& note() const { return _note; }
    bool showWhole() const { return _showWhole; }

    void setFile(bool original, QString file);
    QCoro::Task<void> pick(bool original);
    void setShowWhole(bool whole);
    QCoro::Task<void> run();

protected:
    // A PDF handed over or opened becomes the original.
    QCoro::Task<void> open(QString file) override;
    void rebuild() override;
    void clearResult() override;
    QString chooseLabel() const override;

private:
    QWidget* buildResult();
    // Sets one of the two inputs, as an opener of its slot.
    QCoro::Task<void> take(bool original, QString file);
    Opener openerFor(bool original);

    std::optional<QString> _original;
    std::optional<QString> _newVersion;
    std::optional<TextDiff> _diff;
    std::optional<QString> _note;
    bool _showWhole = false;
};

} // namespace orvel
