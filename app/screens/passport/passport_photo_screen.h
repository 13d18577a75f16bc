#pragma once
// The passport photo maker: a four-step wizard over one portrait. Capture
// takes or chooses the photo and reviews it, crop fits the head to the
// chosen country preset (drag, pinch or wheel on the photo, or the three
// sliders, always within the guide's limits), background swaps the
// background and adjusts the tone, and save shows the final checks, writes
// the print-size photo (and the online copy where the preset has one) into
// the library's "Passport" folder and makes print sheets of it.
//
// The screen owns two temporary copies of the photo (a working copy at most
// 2000 px on its longer side for analysis and previews, a full copy at most
// 4800 px for the files): replaced copies are deleted once a new photo is
// loaded, copies of a load that ends after the screen closed are deleted
// then, and the screen deletes its copies when it goes, unless a run still
// reads them (the temporary folder's clean-up at the next start takes them
// then). Previews render debounced (220 ms) in the image engine's workers
// and carry a generation, so a late one is dropped. What the wizard edits
// and decides is its PassportPhotoState. Main thread only.
#include "screens/passport/passport_controls.h"
#include "screens/passport/passport_photo_state.h"
#include "services/image/passport_photo.h"
#include "services/image/portrait_analysis.h"
#include "services/passport/passport_guide.h"
#include "services/passport/passport_preset.h"
#include "services/passport/passport_wizard.h"
#include "ui/flow/busy_state.h"
#include "ui/kit/labeled_slider.h"
#include "ui/navigation/unsaved_work_screen.h"
#include "ui/scaffold/tool_frame.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

class ImageService;
class PortraitService;
class ToolInput;
class ToolScaffold;
class PassportPreviewImage;

class PassportPhotoScreen : public QWidget, public UnsavedWorkScreen {
    Q_OBJECT
public:
    static constexpr int previewDebounceMs = 220;
    static constexpr int previewHeight = 440;
    static constexpr int workSide = 2000;
    static constexpr int fullSide = 4800;
    static constexpr int cropDecodeSide = 1400;

    explicit PassportPhotoScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~PassportPhotoScreen() override;

    const PassportPhotoState& state() const { return _state; }
    const PassportPreset& preset() const { return _state.preset(); }
    bool presetChosen() const { return _state.presetChosen(); }
    PassportBackground background() const { return _state.background(); }
    PassportStep step() const { return _state.step(); }
    PassportStep reached() const { return _state.reached(); }
    bool summaryMode() const { return _state.summaryMode(); }
    const std::optional<QString>& workingCopy() const { return _state.workingCopy(); }
    const std::optional<QString>& fullCopy() const { return _state.fullCopy(); }
    double fullScale() const { return _state.fullScale(); }
    const std::optional<PortraitAnalysis>& analysis() const { return _state.analysis(); }
    const std::optional<PhotoQuality>& quality() const { return _state.quality(); }
    const QImage& cropImage() const { return _cropImage; }
    QColor edgeColour() const { return _edgeColour; }
    const PassportAdjust& adjust() const { return _state.adjust(); }
    double brightness() const { return _state.brightness(); }
    double contrast() const { return _state.contrast(); }
    double saturation() const { return _state.saturation(); }
    double edgeSoftness() const { return _state.edgeSoftness(); }
    double haloTrim() const { return _state.haloTrim(); }
    const std::optional<QByteArray>& preview() const { return _preview; }
    int generation() const { return _generation; }
    bool previewPending() const { return _previewTimer.isActive(); }
    const std::optional<QString>& photo() const { return _state.photo(); }
    const std::optional<QString>& digital() const { return _state.digital(); }
    const QStringList& sheets() const { return _state.sheets(); }
    bool busy() const { return _busy.busy(); }
    // A photo loaded and worked on, and no passport photo made of it yet.
    bool hasUnsavedWork() const override { return _state.workingCopy() && !_state.photo(); }
    QCoro::Task<bool> confirmLeave() override;
    const QString& status() const { return _status; }
    ToolScaffold* scaffold() const { return _frame.scaffold(); }

    std::optional<PassportFraming> framing() const { return _state.framing(); }
    QList<PassportCheck> photoChecks() const { return _state.photoChecks(); }
    QList<PassportCheck> finalChecks() const { return _state.finalChecks(); }
    // The slider bounds of the crop step at the current zoom.
    AdjustLimits limits() const { return _state.limits(); }

    // The user's actions.
    QCoro::Task<bool> load(QString file);
    QCoro::Task<void> choose();
    QCoro::Task<void> takePhoto();
    QCoro::Task<void> pickPreset();
    // A preset chosen in the picker: kept, remembered, and the crop reset.
    void choosePreset(const PassportPreset& preset);
    void goTo(PassportStep step);
    // One step back (the bottom bar's "Back" and the system back).
    void back();
    void setAdjust(const PassportAdjust& adjust);
    void setBackground(PassportBackground background);
    void setBrightness(double value);
    void setContrast(double value);
    void setSaturation(double value);
    void setEdgeSoftness(double value);
    void setHaloTrim(double value);
    void resetTone();
    void scaleStart(QPointF focal);
    void scaleUpdate(double scale, QPointF focal, QSizeF size);
    QCoro::Task<void> make();
    QCoro::Task<void> sheet(PrintSheet sheet);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static JobTask<void> loadJob(QPointer<PassportPhotoScreen> self, ImageService* images, PortraitService* portrait,
                                 QString file, JobContext job);
    static JobTask<void> exportJob(QPointer<PassportPhotoScreen> self, ImageService* images, QString slug,
                                   PassportPreset preset, PassportComposeMessage print,
                                   std::optional<PassportComposeMessage> online, JobContext job);
    static JobTask<void> sheetJob(QPointer<PassportPhotoScreen> self, ImageService* images, QString photo,
                                  PrintSheet sheet, JobContext job);
    static QCoro::Task<void> decodeTask(QPointer<PassportPhotoScreen> self, QString work, int width, int height);
    static QCoro::Task<void> previewTask(QPointer<PassportPhotoScreen> self, ImageService* images, int generation,
                                         PassportComposeMessage compose);
    QCoro::Task<void> restorePreset();
    QCoro::Task<void> capturePhoto();
    void applyLoaded(PassportLoaded loaded);
    void changed(const std::function<void()>& change);
    void clearResults();
    void schedulePreview(bool immediately = false);
    void renderPreview();
    void previewArrived();
    bool shown() const;
    void guardLeaving();
    // Brings the kept controls of the crop step in line with the adjust.
    void refreshCrop();
    void rebuild();
    QWidget* countryGroup();
    QList<QWidget*> captureStep(bool& previewIsPhotoCard);
    QList<QWidget*> cropStep();
    QList<QWidget*> backgroundStep();
    QList<QWidget*> saveStep();
    QWidget* bottomBar();
    PassportPreviewImage* previewImage(const QString& key);
    QString checkText(const PassportCheck& check) const;

    BusyState _busy;
    PassportPhotoState _state;
    QString _status;
    QImage _cropImage;
    QColor _edgeColour = Qt::white;
    std::optional<QByteArray> _preview;
    QTimer _previewTimer;
    int _generation = 0;
    bool _capturing = false;
    std::optional<QString> _pendingFile;
    bool _guarded = false;
    // The capture step's picture of the working copy, decoded once per copy.
    QString _cardImageOf;
    QImage _cardImage;

    ToolFrame _frame{this};
    QList<QPointer<PassportPreviewImage>> _previewImages;
    QPointer<PassportCropView> _cropView;
    QPointer<PassportGuideView> _guideView;
    QPointer<PassportCheckRow> _headRow;
    QPointer<LabeledSlider> _zoomSlider;
    QPointer<LabeledSlider> _moveXSlider;
    QPointer<LabeledSlider> _moveYSlider;
    QList<QPair<PassportBackground, QPointer<QAbstractButton>>> _chips;
};

} // namespace orvel
