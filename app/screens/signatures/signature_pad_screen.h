#pragma once
// The signature pad: the full page on which the user makes one signature or
// one set of initials, by drawing it (mouse, pen or touch), typing it in one
// of the three hands with a live preview of each, or lifting it off a photo
// of ink on paper. "Use this" closes the page with a trimmed transparent PNG
// in the temporary folder (the caller owns it), its aspect and the save
// choice; the pad never writes to the vault. While the computer is handed to
// another person (in-person signing) it offers only drawing and typing and no
// saving: a photo would come from the owner's files. Work runs as busy work
// of the page, which keeps the controls that could start it again disabled.
#include "models/ink_stroke.h"
#include "services/signatures/signature_asset.h"
#include "services/signatures/signature_pad_requests.h"
#include "services/signatures/typed_signature.h"
#include "ui/flow/busy_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace orvel {

class InkCanvas;
class PrimaryButton;
class SegmentTrack;

enum class SignatureMode { draw, type, photo };

struct SignaturePadResult {
    double aspect = 1;
    QString file;
    bool save = false;
};

class SignaturePadScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr quint32 blackInk = 0xFF111111;
    static constexpr quint32 blueInk = 0xFF1D3FBF;

    SignaturePadScreen(SignatureAssetType type, SignatureMode initialMode, bool offerSave, bool offerPhoto = true,
                       QWidget* parent = nullptr);
    ~SignaturePadScreen() override;

    // Pushes a pad and completes when it closes: its result, or none when
    // the user left it or context closed meanwhile (the drawn file is then
    // deleted). Above a handed-over route it offers neither the photo mode
    // nor saving.
    static QCoro::Task<std::optional<SignaturePadResult>> open(QPointer<QWidget> context, SignatureAssetType type,
                                                               SignatureMode initialMode, bool offerSave);

    SignatureMode mode() const { return _mode; }
    void setMode(SignatureMode mode);
    const QList<InkStroke>& strokes() const { return _strokes; }
    QSize padSize() const { return _padSize; }
    bool isCompact() const { return _compact; }
    bool offersPhoto() const { return _offerPhoto; }
    bool offersSave() const { return _offerSave; }
    SignatureHand hand() const { return _hand; }
    void setHand(SignatureHand hand);
    quint32 ink() const { return _ink; }
    void setInk(quint32 ink);
    const TypedSignatureLayout& previewOf(SignatureHand hand) const;
    QString processedPhoto() const { return _processed; }
    bool busy() const { return _busy.busy(); }
    // Set once "Use this" closed the page.
    const std::optional<SignaturePadResult>& result() const { return *_result; }

    // Pad height for an available size (see the layout rules) and whether it is compact.
    static int padHeightFor(int availableHeight, bool offerSave);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* modeSwitch();
    QWidget* drawPane();
    QWidget* typePane();
    QWidget* photoPane();
    void relayout();
    void refreshControls();
    void refreshPreviews();
    void done();
    void doneDrawn();
    void doneTyped();
    void finish(const SignaturePadResult& made);
    static QCoro::Task<void> pickPhoto(QPointer<SignaturePadScreen> self);
    static QCoro::Task<void> processPhoto(QPointer<SignaturePadScreen> self);
    static QCoro::Task<void> runDone(QPointer<SignaturePadScreen> self,
                                     std::function<JobTask<SignatureImage>(JobContext)> start);

    SignatureAssetType _type;
    SignatureMode _mode;
    bool _offerSave;
    bool _offerPhoto;
    QList<InkStroke> _strokes;
    quint32 _ink = blackInk;
    SignatureHand _hand = SignatureHand::script;
    std::array<TypedSignatureLayout, 3> _previews;
    QString _source;
    QString _processed;
    double _processedAspect = 1;
    QSize _padSize;
    bool _compact = false;
    std::shared_ptr<std::optional<SignaturePadResult>> _result;

    QWidget* _header = nullptr;
    SegmentTrack* _modes = nullptr;
    QWidget* _panes[3] = {nullptr, nullptr, nullptr};
    QLabel* _tip = nullptr;
    QWidget* _pad = nullptr;
    InkCanvas* _canvas = nullptr;
    QLineEdit* _typed = nullptr;
    QList<QWidget*> _handTiles;
    QWidget* _photoBox = nullptr;
    QPushButton* _gallery = nullptr;
    QCheckBox* _save = nullptr;
    QList<QWidget*> _swatches;
    PrimaryButton* _useThis = nullptr;
    QWidget* _undo = nullptr;
    QWidget* _clear = nullptr;
    QWidget* _column = nullptr;
    BusyState _busy;
};

} // namespace orvel
