#pragma once
// The screen of the "Remove background" tool: a photo of a person is
// prepared as a working copy (2000 pixels on the long side at most, no
// metadata), the portrait service outlines the person, and a live preview
// shows the cut-out on the chosen background while the edge is tuned. Saving
// writes a PNG with transparency, or a JPEG on the chosen colour, named
// after the source photo. Without the detector the screen stops at the
// notice that the outline is not available.
#include "screens/image/image_tool_state.h"
#include "services/image/image_tool_requests.h"
#include "services/image/portrait_analysis.h"
#include "services/jobs/job_context.h"
#include "services/portrait/portrait_tool_requests.h"

#include <QByteArray>
#include <QPointer>

#include <optional>

class QVBoxLayout;
class QPushButton;

namespace orvel {

class ImageService;
class LabeledSlider;
class PortraitService;

class RemoveBackgroundScreen : public ImageToolState {
    Q_OBJECT
public:
    explicit RemoveBackgroundScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    // The background choices in order: label key's text and colour (none: transparent).
    struct Background {
        JobPhrase label;
        std::optional<quint32> colour;
    };
    static const QList<Background>& backgrounds();

    const std::optional<QString>& workingCopy() const { return _workingCopy; }
    const std::optional<PersonMask>& mask() const { return _mask; }
    const std::optional<MaskQuality>& maskQuality() const { return _quality; }
    // The notice in the screen's language; none without one.
    std::optional<QString> notice() const;
    bool failed() const { return _failed; }
    const std::optional<QByteArray>& preview() const { return _preview; }
    int previewCounter() const { return _previewCounter; }
    double edgeSoftness() const { return _edgeSoftness; }
    double haloTrim() const { return _haloTrim; }
    std::optional<quint32> background() const { return _background; }

    void setBackground(std::optional<quint32> colour);
    void setEdgeSoftness(double value);
    void setHaloTrim(double value);
    // The value texts the edge sliders show.
    QString edgeSoftnessText() const;
    QString haloTrimText() const;
    // Opens file: prepares it and asks for the person's outline.
    QCoro::Task<void> open(QString file);
    // Asks for a new preview of the cut-out (quietly: errors keep the old one).
    QCoro::Task<void> refreshPreview();

protected:
    SlotTexts slotTexts(const AppLocalizations& l10n) const override;
    QString actionLabel(const AppLocalizations& l10n) const override;
    KitIcon actionIcon() const override { return KitIcon::image; }
    std::optional<QString> subtitle(const AppLocalizations& l10n) const override;
    QList<QWidget*> buildOptions() override;
    void refreshOptions() override;
    bool canRun() const override { return _mask.has_value() && _preview.has_value(); }
    void run() override;
    void showEvent(QShowEvent* event) override;
    void selectionChanged() override;

private:
    // Forgets the working copy, and removes it unless a run may still read it.
    void dropWorkingCopy();
    // Shows what opening the photo found (after the job, unedited meanwhile).
    void takeOpened(OpenCutoutResult opened);
    // The preview of the cut-out with the edge and background shown; none before the outline.
    std::optional<CutoutPreviewRequest> previewRequest() const;
    static QCoro::Task<void> previewTask(QPointer<RemoveBackgroundScreen> self, ImageService* images, int asked,
                                         CutoutPreviewRequest request);

    std::optional<QString> _workingCopy;
    std::optional<PersonMask> _mask;
    std::optional<MaskQuality> _quality;
    JobPhrase _notice;
    bool _failed = false;
    double _edgeSoftness = 1.0;
    double _haloTrim = 0.2;
    std::optional<quint32> _background;
    std::optional<QByteArray> _preview;
    int _previewCounter = 0;
    bool _openOnShow = false;

    QPointer<QWidget> _sections;
    QPointer<QWidget> _progress;
    QPointer<QWidget> _failedRow;
    QPointer<QWidget> _noticeHolder;
    QPointer<QWidget> _poorRow;
    QPointer<QWidget> _previewCard;
    QPointer<QWidget> _previewPicture;
    QPointer<QWidget> _backgroundGroup;
    QPointer<QWidget> _edgeGroup;
    QList<QPointer<QPushButton>> _chips;
    QPointer<LabeledSlider> _softSlider;
    QPointer<LabeledSlider> _haloSlider;
    QString _shownNotice;
};

} // namespace orvel
