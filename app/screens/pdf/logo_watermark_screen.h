#pragma once
// The logo tool: an image placed at one corner of every page, its width a
// share of the page width, with its opacity and its distance from the two
// edges. The options are read when the job starts.
#include "screens/pdf/single_pdf_tool_state.h"
#include "sheaf/types/pdf_enums.h"

class QLabel;
class QPushButton;

namespace orvel {

class CornerPicker;
class LabeledSlider;

class LogoWatermarkScreen : public SinglePdfToolState {
    Q_OBJECT
public:
    explicit LogoWatermarkScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    // Asks the picker for the image to place.
    QCoro::Task<void> pickLogo();
    // Makes file the logo (what the picker gives back).
    void setLogo(QString file);

    const std::optional<QString>& logo() const { return _logo; }
    double logoWidth() const { return _width; }
    double opacity() const { return _opacity; }
    double margin() const { return _margin; }
    sheaf::PdfCorner corner() const { return _corner; }

    QLabel* preview() const { return _preview; }
    QPushButton* imageButton() const { return _imageButton; }
    CornerPicker* cornerPicker() const { return _cornerPicker; }
    LabeledSlider* sizeSlider() const { return _sizeSlider; }
    LabeledSlider* opacitySlider() const { return _opacitySlider; }
    LabeledSlider* marginSlider() const { return _marginSlider; }

protected:
    QList<QWidget*> buildOptions() override;
    std::optional<QString> validate() const override;
    Operation operation(QString file, InputPasswords passwords) override;
    void changeEvent(QEvent* event) override;

private:
    void showLogo();

    std::optional<QString> _logo;
    double _width = 0.22;
    double _opacity = 0.5;
    double _margin = 24;
    sheaf::PdfCorner _corner = sheaf::PdfCorner::bottomRight;
    QLabel* _preview = nullptr;
    QPushButton* _imageButton = nullptr;
    CornerPicker* _cornerPicker = nullptr;
    LabeledSlider* _sizeSlider = nullptr;
    LabeledSlider* _opacitySlider = nullptr;
    LabeledSlider* _marginSlider = nullptr;
};

} // namespace orvel
