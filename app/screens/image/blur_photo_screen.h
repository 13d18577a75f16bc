#pragma once
// The screen of the "Blur faces" tool: a photo is prepared as a working copy
// (1600 pixels on the long side at most, no metadata), a box is proposed over
// every face the portrait service finds, more are dragged out by hand and
// tapped away, and saving hides the boxed areas of the source photo (blur,
// pixelate or a solid block) in a new file without metadata.
#include "screens/image/image_tool_state.h"
#include "services/image/cutout.h"
#include "services/image/portrait_analysis.h"
#include "services/jobs/job_context.h"
#include "services/portrait/portrait_tool_requests.h"
#include "ui/kit/box_canvas.h"

#include <QPointer>
#include <QSize>

#include <memory>
#include <optional>

namespace orvel {

class ImageService;
struct OpenedCopies;
class KitLabel;
class LabeledSlider;
class PortraitService;
class SegmentTrack;

class BlurPhotoScreen : public ImageToolState {
    Q_OBJECT
public:
    explicit BlurPhotoScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    // The photo whose working copy is shown (what saving hides regions of).
    const std::optional<QString>& source() const { return _source; }
    const std::optional<QString>& workingCopy() const { return _workingCopy; }
    const std::optional<QSize>& size() const { return _size; }
    const QList<CanvasBox>& boxes() const { return _boxes; }
    HideStyle style() const { return _style; }
    double strength() const { return _strength; }
    // The note in the screen's language; none without one.
    std::optional<QString> note() const;
    BoxCanvas* canvas() const { return _canvas; }
    LabeledSlider* strengthSlider() const { return _strengthSlider; }

    // The box proposed over a face of a W x H working copy.
    static CanvasBox faceBox(const PortraitFace& face, int width, int height);

    QCoro::Task<void> open(QString file);
    void setStyle(HideStyle style);
    void setStrength(double strength);
    // Removes the last box.
    void undo();
    // Boxes changed on the canvas.
    void boxesEdited();

protected:
    SlotTexts slotTexts(const AppLocalizations& l10n) const override;
    QString actionLabel(const AppLocalizations& l10n) const override;
    KitIcon actionIcon() const override { return KitIcon::eye; }
    std::optional<QString> subtitle(const AppLocalizations& l10n) const override;
    QList<QWidget*> buildOptions() override;
    void refreshOptions() override;
    bool showsSlot() const override { return !_workingCopy.has_value(); }
    bool showsOptions() const override { return _workingCopy.has_value(); }
    bool previewsFiles() const override { return false; }
    // The wide layout shows the picture (or the empty slot) as its pane; the
    // narrow one is a page whose picture takes the free height.
    std::optional<int> previewSection() const override { return _workingCopy ? 1 : 0; }
    bool narrowPage() const override { return _workingCopy.has_value(); }
    bool offersNextTools() const override { return false; }
    QList<QWidget*> appBarActions() override;
    bool canRun() const override { return !_boxes.isEmpty(); }
    void run() override;
    void showEvent(QShowEvent* event) override;
    void selectionChanged() override;

private:
    static JobTask<void> holdOpened(ImageService* images, PortraitService* portrait, OpenBlurPhotoRequest request,
                                    std::shared_ptr<std::optional<OpenBlurPhotoResult>> opened,
                                    std::shared_ptr<OpenedCopies> copies, JobContext context);
    // Shows the photo opened and the boxes over its faces (after the job, unedited meanwhile).
    void takeOpened(OpenBlurPhotoResult opened);
    QColor boxFill() const;

    std::optional<QString> _source;
    std::optional<QString> _workingCopy;
    std::optional<QSize> _size;
    QList<CanvasBox> _boxes;
    // The boxes detection put over faces: the note says they are covered only while all are.
    QList<CanvasBox> _faceBoxes;
    HideStyle _style = HideStyle::blur;
    double _strength = 7;
    JobPhrase _note;
    bool _openOnShow = false;
    bool _opening = false;
    QString _shownCopy;

    QPointer<QWidget> _picture;
    QPointer<BoxCanvas> _canvas;
    QPointer<QWidget> _photo;
    QPointer<KitLabel> _noteLabel;
    QPointer<SegmentTrack> _styles;
    QPointer<QWidget> _strengthGroup;
    QPointer<LabeledSlider> _strengthSlider;
};

} // namespace orvel
