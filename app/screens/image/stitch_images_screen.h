#pragma once
// The screen of the "Stitch images" tool: two or more images in an order the
// user drags, joined top to bottom or side by side with a gap of 0 to 60
// pixels, written as one JPEG named after the first image. Picks are
// appended to the selection.
#include "screens/image/image_tool_state.h"

#include "ui/kit/labeled_slider.h"
#include "ui/kit/segment_track.h"

namespace orvel {


class StitchImagesScreen : public ImageToolState {
    Q_OBJECT
public:
    explicit StitchImagesScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    bool vertical() const { return _vertical; }
    double gap() const { return _gap; }
    // The gap the job gets: rounded half away from zero.
    static int gapPixels(double gap);
    SegmentTrack* layoutChoice() const { return _layout; }
    LabeledSlider* gapSlider() const { return _slider; }
    void setVertical(bool vertical);
    void setGap(double gap);

protected:
    SlotTexts slotTexts(const AppLocalizations& l10n) const override;
    QString actionLabel(const AppLocalizations& l10n) const override;
    QList<QWidget*> buildOptions() override;
    void refreshOptions() override;
    bool reorderable() const override { return true; }
    bool canRun() const override { return files().size() >= 2; }
    void run() override;

private:
    bool _vertical = true;
    double _gap = 0;
    QPointer<SegmentTrack> _layout;
    QPointer<LabeledSlider> _slider;
};

} // namespace orvel
