#pragma once
// The text watermark tool: a text at one corner of every page, or repeated
// over the page, with its opacity, size and angle. The text is copied when
// the run starts; the other options are read when the job starts.
#include "screens/pdf/single_pdf_tool_state.h"
#include "sheaf/types/pdf_enums.h"

class QLineEdit;

namespace orvel {

class CornerPicker;
class LabeledSlider;
class SegmentTrack;

class TextWatermarkScreen : public SinglePdfToolState {
    Q_OBJECT
public:
    explicit TextWatermarkScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    QLineEdit* textField() const { return _text; }
    SegmentTrack* styleChoice() const { return _styleChoice; }
    LabeledSlider* opacitySlider() const { return _opacitySlider; }
    LabeledSlider* sizeSlider() const { return _sizeSlider; }
    LabeledSlider* angleSlider() const { return _angleSlider; }
    CornerPicker* cornerPicker() const { return _cornerPicker; }

    bool tiled() const { return _tiled; }
    double opacity() const { return _opacity; }
    double fontSize() const { return _fontSize; }
    double rotation() const { return _rotation; }
    sheaf::PdfCorner corner() const { return _corner; }

protected:
    QList<QWidget*> buildOptions() override;
    std::optional<QString> validate() const override;
    void capture() override;
    Operation operation(QString file, InputPasswords passwords) override;

private:
    QLineEdit* _text = nullptr;
    QString _watermarkText;
    bool _tiled = false;
    double _opacity = 0.25;
    double _fontSize = 44;
    double _rotation = -30;
    sheaf::PdfCorner _corner = sheaf::PdfCorner::bottomRight;
    QString _capturedText;
    SegmentTrack* _styleChoice = nullptr;
    LabeledSlider* _opacitySlider = nullptr;
    LabeledSlider* _sizeSlider = nullptr;
    LabeledSlider* _angleSlider = nullptr;
    CornerPicker* _cornerPicker = nullptr;
};

} // namespace orvel
