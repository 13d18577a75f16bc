#pragma once
// The page numbers tool: a number in one corner of the pages from a chosen
// first page on, starting at a chosen number, in one of three formats and
// with an optional text before it. The text fields are copied when the run
// starts, the other options are read when the job starts; typing in a field
// drops a shown result as every other option does.
#include "screens/pdf/single_pdf_tool_state.h"
#include "services/pdf/page_number_style.h"
#include "sheaf/types/pdf_enums.h"

class QLineEdit;

namespace orvel {

class CornerPicker;
class LabeledSlider;
class SegmentTrack;

class PageNumbersScreen : public SinglePdfToolState {
    Q_OBJECT
public:
    explicit PageNumbersScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    QLineEdit* startAtField() const { return _startAt; }
    QLineEdit* fromPageField() const { return _fromPage; }
    QLineEdit* prefixField() const { return _prefix; }
    SegmentTrack* styleChoice() const { return _styleChoice; }
    CornerPicker* cornerPicker() const { return _cornerPicker; }
    LabeledSlider* sizeSlider() const { return _sizeSlider; }

    PageNumberStyle style() const { return _style; }
    double fontSize() const { return _fontSize; }
    sheaf::PdfCorner corner() const { return _corner; }

protected:
    QList<QWidget*> buildOptions() override;
    std::optional<QString> validate() const override;
    void capture() override;
    Operation operation(QString file, InputPasswords passwords) override;

private:
    QLineEdit* _startAt = nullptr;
    QLineEdit* _fromPage = nullptr;
    QLineEdit* _prefix = nullptr;
    PageNumberStyle _style = PageNumberStyle::plain;
    double _fontSize = 12;
    sheaf::PdfCorner _corner = sheaf::PdfCorner::bottomRight;
    int _firstNumber = 1;
    int _firstIndex = 0;
    QString _capturedPrefix;
    QString _prefixText;
    QString _startAtText = QStringLiteral("1");
    QString _fromPageText = QStringLiteral("1");
    SegmentTrack* _styleChoice = nullptr;
    CornerPicker* _cornerPicker = nullptr;
    LabeledSlider* _sizeSlider = nullptr;
};

} // namespace orvel
