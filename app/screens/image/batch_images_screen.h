#pragma once
// The screen of the "Batch process" tool: any number of images, a maximum
// width (empty keeps each picture's size), an output format with its quality
// and whether location and camera data go; one job writes one new file per
// image. A width under 640 asks first. Picks are appended to the selection.
#include "screens/image/image_tool_state.h"

#include <optional>

#include "screens/image/format_picker.h"

#include <QCheckBox>
#include <QLineEdit>

namespace orvel {


class BatchImagesScreen : public ImageToolState {
    Q_OBJECT
public:
    explicit BatchImagesScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    // The width field as a number; none when the text is not a whole number.
    static std::optional<int> widthOf(const QString& text);
    // Whether a run with this width asks about shrinking first.
    static bool asksAboutWidth(std::optional<int> width);

    const QString& widthText() const { return _width; }
    const QString& format() const { return _format; }
    int quality() const { return _quality; }
    bool stripsMetadata() const { return _strip; }
    QLineEdit* widthField() const { return _field; }
    QCheckBox* stripSwitch() const { return _stripBox; }
    FormatPicker* formatPicker() const { return _picker; }
    void setFormat(const QString& format);
    void setQuality(int quality);

    QCoro::Task<void> process();

protected:
    SlotTexts slotTexts(const AppLocalizations& l10n) const override;
    QString actionLabel(const AppLocalizations& l10n) const override;
    std::optional<QString> busyLabel(const AppLocalizations& l10n) const override;
    QList<QWidget*> buildOptions() override;
    void refreshOptions() override;
    void run() override;

private:
    QString _width = QStringLiteral("1920");
    QString _format = QStringLiteral("jpg");
    int _quality = 82;
    bool _strip = true;
    QPointer<QLineEdit> _field;
    QPointer<QCheckBox> _stripBox;
    QPointer<FormatPicker> _picker;
};

} // namespace orvel
