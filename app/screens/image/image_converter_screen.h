#pragma once
// The screen of the "Convert images" tool: one or more images, a target
// format (and a quality for the lossy ones); one job converts them one after
// another into new files of the library, shown together in the result panel.
// A pick replaces the selection.
#include "screens/image/image_tool_state.h"

#include "screens/image/format_picker.h"

namespace orvel {


class ImageConverterScreen : public ImageToolState {
    Q_OBJECT
public:
    explicit ImageConverterScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    const QString& format() const { return _format; }
    int quality() const { return _quality; }
    FormatPicker* formatPicker() const { return _picker; }
    void setFormat(const QString& format);
    void setQuality(int quality);

protected:
    SlotTexts slotTexts(const AppLocalizations& l10n) const override;
    QString actionLabel(const AppLocalizations& l10n) const override;
    QList<QWidget*> buildOptions() override;
    void refreshOptions() override;
    void run() override;

private:
    QString _format = QStringLiteral("png");
    int _quality = 90;
    QPointer<FormatPicker> _picker;
};

} // namespace orvel
