#pragma once
// The screen of the crop tool: one margin, in points, trimmed off all four
// edges of every page.
#include "screens/pdf/single_pdf_tool_state.h"

namespace orvel {

class LabeledSlider;
class Notice;

class CropPdfScreen : public SinglePdfToolState {
    Q_OBJECT
public:
    explicit CropPdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    double margin() const { return _margin; }
    LabeledSlider* marginSlider() const { return _slider; }
    bool warnsOfLargeMargin() const;

    // "Trimmed 18 pt (6.3 mm) from every edge." for 18 points.
    static QString summaryFor(double margin, const AppLocalizations& l10n);
    // The slider's value: the margin in millimetres to the tenth, the figure the summary gives.
    static QString valueFor(double margin, const AppLocalizations& l10n);

protected:
    QList<QWidget*> buildOptions() override;
    Operation operation(QString file, InputPasswords passwords) override;

private:
    double _margin = 18;
    LabeledSlider* _slider = nullptr;
    Notice* _warning = nullptr;
};

} // namespace orvel
