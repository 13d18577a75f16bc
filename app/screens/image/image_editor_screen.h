#pragma once
// The screen of the "Edit image" tool: one image turned by quarter turns,
// mirrored, with brightness, contrast and saturation, optionally a new width
// and height, saved in a chosen format and quality as a new file. The preview
// is a copy decoded off the main thread at most 900 pixels wide; every
// setting is drawn over it at once (a transform and a colour matrix), and the
// full picture is only worked on when the user saves. A resize below a
// quarter or above four times the picture asks first. The picked file is
// never changed.
#include "screens/image/image_tool_state.h"

#include <QImage>

#include <array>
#include <optional>

#include "screens/image/format_picker.h"
#include "ui/kit/labeled_slider.h"
#include "ui/navigation/unsaved_work_screen.h"
#include "ui/workspace/saves_edits.h"

#include <QCheckBox>
#include <QLineEdit>

namespace orvel {

// A 4 x 5 colour matrix in row order, on a 0 to 255 scale.
using ImageColourMatrix = std::array<double, 20>;

// The editor's preview area: the decoded copy fitted whole, turned and then
// mirrored about its centre (the order the save works in) and drawn through
// the colour matrix. The matrix
// is applied once per change, to the small copy only.
class ImageEditPreview : public QWidget {
    Q_OBJECT
public:
    explicit ImageEditPreview(QWidget* parent = nullptr);

    void setPicture(QImage picture);
    void setView(int quarterTurns, bool mirror, const ImageColourMatrix& matrix);
    const QImage& picture() const { return _picture; }
    // The copy as drawn now: turned, mirrored and through the matrix.
    QImage shown() const;
    QSize sizeHint() const override { return {400, 260}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& adjusted() const;

    QImage _picture;
    int _turns = 0;
    bool _mirror = false;
    ImageColourMatrix _matrix{};
    mutable QImage _adjusted;
    mutable bool _stale = true;
};

class ImageEditorScreen : public ImageToolState, public SavesEdits, public UnsavedWorkScreen {
    Q_OBJECT
public:
    explicit ImageEditorScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    static constexpr int previewWidth = 900;
    using ColourMatrix = ImageColourMatrix;

    // The output format that keeps a picked file's own: its extension when
    // the engine writes it (not "ico"), else "jpg".
    static QString formatFor(const QString& file);
    // The preview's 4 x 5 colour matrix in row order, on a 0 to 255 scale.
    static ColourMatrix previewMatrix(double brightness, double contrast, double saturation);
    // The picture through the matrix (alpha kept).
    static QImage applyMatrix(const QImage& image, const ColourMatrix& matrix);
    // "85%" for 0.85.
    static QString percent(double value);
    // A size field's text as a whole number; none when it is not one.
    static std::optional<int> sizeOf(const QString& text);
    // The ratio a resize asks about: below 0.25 it shrinks, above 4 it
    // grows; none when it passes without a question. The smaller ratio wins.
    static std::optional<double> questionedRatio(const QString& width, const QString& height, int pictureWidth,
                                                 int pictureHeight);

    int quarterTurns() const { return _turns; }
    bool mirrored() const { return _mirror; }
    bool keepsProportions() const { return _keep; }
    double brightness() const { return _brightness; }
    double contrast() const { return _contrast; }
    double saturation() const { return _saturation; }
    QString format() const;
    int quality() const { return _quality; }
    const QString& widthText() const { return _width; }
    const QString& heightText() const { return _height; }

    ImageEditPreview* preview() const { return _preview; }
    LabeledSlider* brightnessSlider() const { return _brightnessSlider; }
    LabeledSlider* contrastSlider() const { return _contrastSlider; }
    LabeledSlider* saturationSlider() const { return _saturationSlider; }
    QLineEdit* widthField() const { return _widthField; }
    QLineEdit* heightField() const { return _heightField; }
    QCheckBox* keepSwitch() const { return _keepBox; }
    FormatPicker* formatPicker() const { return _picker; }

    void use(QString file);
    void rotate();
    void flip();
    void reset();
    void setBrightness(double value);
    void setContrast(double value);
    void setSaturation(double value);
    void setFormat(const QString& format);
    void setQuality(int quality);
    // Asks about a big resize; true when the save may go ahead.
    QCoro::Task<bool> confirmResize(QString file);
    QCoro::Task<void> save();
    void saveEdits() override;
    // A picture turned, mirrored, recoloured or resized and not saved since.
    bool hasUnsavedWork() const override;
    QCoro::Task<bool> confirmLeave() override;

protected:
    SlotTexts slotTexts(const AppLocalizations& l10n) const override;
    QString actionLabel(const AppLocalizations& l10n) const override;
    KitIcon actionIcon() const override { return KitIcon::checkCircle; }
    QList<QWidget*> buildOptions() override;
    void refreshOptions() override;
    bool showsSlot() const override { return !file().has_value(); }
    bool showsOptions() const override { return file().has_value(); }
    bool previewsFiles() const override { return false; }
    std::optional<int> previewSection() const override;
    QList<QWidget*> appBarActions() override;
    void run() override;
    void selectionChanged() override;

private:
    QCoro::Task<void> loadPreview(QString file);

    int _turns = 0;
    bool _mirror = false;
    bool _keep = true;
    double _brightness = 1.0;
    double _contrast = 1.0;
    double _saturation = 1.0;
    std::optional<QString> _format;
    int _quality = 90;
    QString _width;
    QString _height;
    QImage _picture;
    QString _pictureOf;

    QPointer<ImageEditPreview> _preview;
    QPointer<LabeledSlider> _brightnessSlider;
    QPointer<LabeledSlider> _contrastSlider;
    QPointer<LabeledSlider> _saturationSlider;
    QPointer<QLineEdit> _widthField;
    QPointer<QLineEdit> _heightField;
    QPointer<QCheckBox> _keepBox;
    QPointer<FormatPicker> _picker;
};

} // namespace orvel
