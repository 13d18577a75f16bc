/*
 * Shows a photo as a working copy with boxes over its faces, lets the user change the boxes, and
 * hands them to a job that hides those areas in the source photo. open() starts the opening job,
 * holdOpened() parks its result in a shared slot, and takeOpened() moves it into the screen's
 * fields. Boxes are fractions of the picture's width and height, so the same values serve the
 * canvas at its current size and the saving request. The canvas gets a pointer to the box list and
 * reports changes through boxesEdited(); refreshOptions() brings the widgets in line with the
 * fields.
 */
#include "screens/image/blur_photo_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/image/working_copies.h"
#include "services/image/image_ops.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_runners.h"
#include "services/image/picture_reader.h"
#include "services/library/storage_service.h"
#include "services/portrait/portrait_service.h"
#include "services/portrait/portrait_tool_runners.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/option_group.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/segment_track.h"
#include "ui/kit/stretched_image.h"
#include "ui/theme/theme_scope.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace orvel {

namespace {

// The working copy decoded once at the width the window shows it.
QImage decodedForDisplay(const QString& file, int decodeWidth)
{
    return readPicture(file, PictureRequest::atMostWide(decodeWidth));
}

// The backdrop with a margin of 12 and the canvas centred in it at the
// working copy's aspect ratio.
class PictureArea : public QWidget {
public:
    explicit PictureArea(BoxCanvas* canvas) : _canvas(canvas)
    {
        // From here the canvas is a child of this area and is deleted with it, so _canvas can stay
        // a plain pointer.
        canvas->setParent(this);
        setMinimumHeight(240);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void setAspect(double aspect)
    {
        // heightForWidth() and place() divide by the aspect, so zero or a negative value counts as
        // square.
        _aspect = aspect > 0 ? aspect : 1.0;
        updateGeometry();
        place();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The picture's height at this width plus the margin above and below, held between 240 and
        // 560. Width 480 at aspect 1.5 gives 456 / 1.5 = 304, plus 24 is 328.
        return std::clamp(int(std::lround((width - 24) / _aspect)) + 24, 240, 560);
    }
    QSize sizeHint() const override { return {480, heightForWidth(480)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(OrvelThemeContext::colors(this).well);
        p.drawRoundedRect(rect(), 14, 14);
    }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // Tries the full inner width first and falls back to the full height when the picture would be
    // too tall. An inner area of 456 x 304 at aspect 0.5 would need a height of 912, so the canvas
    // becomes 152 x 304.
    void place()
    {
        const QRectF inner = QRectF(rect()).adjusted(12, 12, -12, -12);
        double w = inner.width();
        double h = w / _aspect;
        if (h > inner.height()) {
            h = inner.height();
            w = h * _aspect;
        }
        _canvas->setGeometry(QRectF(inner.center().x() - w / 2, inner.center().y() - h / 2, w, h).toRect());
    }

    BoxCanvas* _canvas;
    double _aspect = 1.0;
};

} // namespace

BlurPhotoScreen::BlurPhotoScreen(ToolInput* input, QWidget* parent)
    : ImageToolState(ToolId::blurPhoto, Picking::one, input, parent)
{
    // A photo already handed over waits for the first show; until then the flag also keeps
    // selectionChanged() from opening it.
    _openOnShow = file().has_value();
}

// Widens the face by 20% of its width on both sides, 30% of its height above and 15% below, cuts
// that at the picture's edges and returns fractions. A face from 100 to 200 both ways in a 1000 x
// 500 copy becomes 80 to 220 across and 70 to 215 down, so x 0.08, y 0.14, width 0.14, height
// 0.29. Width and height must not be zero, as both are divisors.
CanvasBox BlurPhotoScreen::faceBox(const PortraitFace& face, int width, int height)
{
    const double W = width;
    const double H = height;
    const double w = face.right - face.left;
    const double h = face.bottom - face.top;
    const double x0 = std::max(0.0, face.left - 0.2 * w);
    const double x1 = std::min(W, face.right + 0.2 * w);
    const double y0 = std::max(0.0, face.top - 0.3 * h);
    const double y1 = std::min(H, face.bottom + 0.15 * h);
    return {x0 / W, y0 / H, (x1 - x0) / W, (y1 - y0) / H};
}

std::optional<QString> BlurPhotoScreen::note() const
{
    if (!_note) {
        return std::nullopt;
    }
    // One proposed box removed or altered is enough to withhold the note, while boxes added by
    // hand make no difference. Without detected faces the loop has nothing to check and the note
    // stays.
    for (const CanvasBox& face : _faceBoxes) {
        if (!_boxes.contains(face)) {
            return std::nullopt;
        }
    }
    return _note(texts());
}

void BlurPhotoScreen::showEvent(QShowEvent* event)
{
    ImageToolState::showEvent(event);
    // The flag is cleared as it is read, so showing the screen again does not reopen the photo.
    // The zero timer lets the show event finish first, and the file is looked up again when it
    // fires.
    if (std::exchange(_openOnShow, false)) {
        QPointer<BlurPhotoScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->file()) {
                unawaited(self->open(*self->file()), QStringLiteral("BlurPhotoScreen.open"));
            }
        });
    }
}

ImageToolState::SlotTexts BlurPhotoScreen::slotTexts(const AppLocalizations& l10n) const
{
    return {busy() ? l10n.imgBlurLooking() : l10n.imgChooseAPhoto(), l10n.imgBlurEmptyHint(), KitIcon::image};
}

QString BlurPhotoScreen::actionLabel(const AppLocalizations& l10n) const
{
    return _boxes.isEmpty() ? l10n.imgBlurDraw() : l10n.imgBlurHide(int(_boxes.size()));
}

std::optional<QString> BlurPhotoScreen::subtitle(const AppLocalizations& l10n) const
{
    return l10n.imgBlurDescription();
}

void BlurPhotoScreen::selectionChanged()
{
    const std::optional<QString> picked = file();
    // Nothing to open without a photo; showEvent() opens a handed-over one, and _opening means the
    // screen itself is changing its state in takeOpened() or at the end of open().
    if (!picked || _openOnShow || _opening) {
        return;
    }
    QPointer<BlurPhotoScreen> self(this);
    const QString photo = *picked;
    QTimer::singleShot(0, this, [self, photo] {
        // Another pick may have come before the timer fires, so only the photo still selected is
        // opened. If an opening is still running, open() turns to the new pick at its end.
        if (self && self->file() == photo && !self->busy()) {
            unawaited(self->open(photo), QStringLiteral("BlurPhotoScreen.open"));
        }
    });
}

// The path is taken by value because the coroutine still needs it after its wait, when the
// caller's string may be gone.
QCoro::Task<void> BlurPhotoScreen::open(QString file)
{
    if (busy()) {
        co_return;
    }
    _openOnShow = false;
    QPointer<BlurPhotoScreen> self(this);
    ImageService* images = services().images();
    PortraitService* portrait = services().portrait();
    OpenBlurPhotoRequest request;
    request.input = file;
    // Shown once the job is done, unless another photo was picked meanwhile:
    // a change of style or boxes on the photo shown before keeps it coming.
    auto opened = std::make_shared<std::optional<OpenBlurPhotoResult>>();
    // Shared by the job and the callback, this notes the working copy made and the one the screen
    // has taken over.
    auto copies = std::make_shared<OpenedCopies>(services().storage()->tempFolder(), file);
    // The work captures services and shared state but not the screen, which may be closed while
    // the job runs.
    BusyState::ContextWork work = [images, portrait, request, opened, copies](JobContext context) {
        return holdOpened(images, portrait, request, opened, copies, std::move(context));
    };
    // This can be reached twice, from the busy state and from the check after the wait. Emptying
    // the slot makes the second call do nothing, so a result is taken over once.
    std::function<void()> done = [self, opened, copies] {
        if (self && *opened) {
            copies->taken = (*opened)->working;
            self->takeOpened(**opened);
            opened->reset();
        }
    };
    // The task is created here and awaited only further down, which leaves room for the rebuild in
    // between.
    QCoro::Task<bool> opening = busyState().runBusyInContext(std::move(work), done);
    // The slot says it is looking for faces while the job runs.
    rebuild();
    // The screen can be destroyed during this wait, so everything after it goes through self, once
    // that has been checked.
    const bool completed = co_await std::move(opening);
    if (self && completed && *opened && self->file() == (*opened)->source) {
        self->busyState().setState(done);
    }
    if (!self) {
        co_return;
    }
    // Another photo picked while this one opened opens now, in its place.
    const std::optional<QString> picked = self->file();
    // A photo equal to _source is already on show and needs no new opening. The return leaves it
    // to the new opening to settle the selection.
    if (picked && *picked != file && picked != self->_source && !self->busy()) {
        unawaited(self->open(*picked), QStringLiteral("BlurPhotoScreen.open"));
        co_return;
    }
    if (!completed && self->file() != self->_source) {
        // A failed opening leaves the previous photo (or the empty slot) in place.
        self->_opening = true;
        // _opening is set around this call so that selectionChanged() does not open the restored
        // photo again.
        self->setFiles(self->_source ? QStringList{*self->_source} : QStringList{});
        self->_opening = false;
    }
    self->rebuild();
}

// Static, with its arguments passed by value, so the coroutine keeps what it needs without the
// screen. If the opening throws, the slot stays empty and the callback has nothing to take over.
JobTask<void> BlurPhotoScreen::holdOpened(ImageService* images, PortraitService* portrait, OpenBlurPhotoRequest request,
                                          std::shared_ptr<std::optional<OpenBlurPhotoResult>> opened,
                                          std::shared_ptr<OpenedCopies> copies, JobContext context)
{
    JobTask<OpenBlurPhotoResult> opening = runOpenBlurPhoto(images, portrait, std::move(request), std::move(context));
    OpenBlurPhotoResult result = co_await std::move(opening);
    // The path is recorded before the next line moves the result away.
    copies->made << result.working;
    opened->emplace(std::move(result));
}

void BlurPhotoScreen::takeOpened(OpenBlurPhotoResult opened)
{
    // The copy shown before goes: saving reads the photo itself, not its copy.
    const std::optional<QString> replaced = _workingCopy;
    // Both old values are read before the change below overwrites them; the old copy is removed
    // only once the new one is in place.
    const std::optional<QString> replacedSource = _source;
    _opening = true;
    edited([&] {
        _source = opened.source;
        _workingCopy = opened.working;
        _size = QSize(opened.width, opened.height);
        _boxes.clear();
        // A missing face result counts as no faces: the canvas starts empty and boxes are drawn by
        // hand.
        for (const PortraitFace& face : opened.faces.value_or(QList<PortraitFace>{})) {
            _boxes.append(faceBox(face, opened.width, opened.height));
        }
        // Kept apart from _boxes, which later edits change, so that note() can compare the two.
        _faceBoxes = _boxes;
        _note = opened.note();
    });
    _opening = false;
    // If the opening returned the same path, removing it would delete the copy just taken over.
    if (replaced && *replaced != opened.working) {
        removeWorkingCopy(*replaced, services().storage()->tempFolder(), replacedSource.value_or(QString()));
    }
    refreshOptions();
    rebuild();
}

QColor BlurPhotoScreen::boxFill() const
{
    // The colours are written alpha first: black at about 90% for a solid block, white at 40% for
    // the other styles, so the picture stays visible under those boxes.
    return _style == HideStyle::solid ? QColor::fromRgba(0xE6000000) : QColor::fromRgba(0x66FFFFFF);
}

void BlurPhotoScreen::setStyle(HideStyle style)
{
    edited([this, style] { _style = style; });
    rebuild();
}

void BlurPhotoScreen::setStrength(double strength)
{
    // Held to the slider's own range: 12 is stored as 10 and 0.5 as 1.
    edited([this, strength] { _strength = std::clamp(strength, 1.0, 10.0); });
}

void BlurPhotoScreen::undo()
{
    // removeLast() must not be called on an empty list. The last box can also be a proposed one,
    // and then note() stops showing its text.
    if (_boxes.isEmpty() || busy()) {
        return;
    }
    edited([this] { _boxes.removeLast(); });
    rebuild();
}

void BlurPhotoScreen::boxesEdited()
{
    // The list has already been changed through the canvas's pointer, so there is no change to
    // pass along.
    edited();
    rebuild();
}

QList<QWidget*> BlurPhotoScreen::appBarActions()
{
    if (!_workingCopy) {
        return {};
    }
    const AppLocalizations& l10n = texts();
    QPointer<BlurPhotoScreen> self(this);
    auto* undoButton = new RoundIconButton(KitIcon::history, l10n.signPadUndo(), [self] {
        if (self) {
            self->undo();
        }
    });
    undoButton->setObjectName(QStringLiteral("blurUndo"));
    // The enabled state is fixed when the button is made, so a change in the boxes or in busy()
    // shows only after a rebuild. The handlers test busy() again for themselves.
    undoButton->setEnabled(!busy() && !_boxes.isEmpty());
    auto* another = new RoundIconButton(KitIcon::folder, l10n.imgChooseAnother(), [self] {
        if (self && !self->busy()) {
            unawaited(self->pick(), QStringLiteral("BlurPhotoScreen.pick"));
        }
    });
    another->setObjectName(QStringLiteral("blurChooseAnother"));
    another->setEnabled(!busy());
    return {undoButton, another};
}

QList<QWidget*> BlurPhotoScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    QPointer<BlurPhotoScreen> self(this);
    auto* photo = new StretchedImage;
    _photo = photo;
    // The canvas works on the screen's own list, so takeOpened() and undo() change that list in
    // place and never swap in another object.
    _canvas = new BoxCanvas(
        &_boxes,
        [self] {
            if (self) {
                self->boxesEdited();
            }
        },
        photo, boxFill(), OrvelThemeContext::colors(this).accent);
    _canvas->setObjectName(QStringLiteral("blurCanvas"));
    _picture = new PictureArea(_canvas);
    // The new picture widget is still blank; forgetting the shown path makes refreshOptions() load
    // the copy again.
    _shownCopy.clear();

    _noteLabel = new KitLabel(QString(), kit::bodyStyle, 3);
    _noteLabel->setObjectName(QStringLiteral("blurNote"));

    _styles = new ChoiceSegments(
        QVariant::fromValue(int(_style)),
        {{int(HideStyle::blur), l10n.imgBlurStyleBlur()},
         {int(HideStyle::pixelate), l10n.imgBlurStylePixelate()},
         {int(HideStyle::solid), l10n.imgBlurStyleSolid()}},
        [self](QVariant value) {
            if (self) {
                self->setStyle(HideStyle(value.toInt()));
            }
        });
    _strengthSlider = new LabeledSlider(l10n.imgStrength(), _strength, 1, 10, 9, [self](double v) {
        if (self) {
            self->setStrength(v);
        }
    });
    _strengthGroup = _strengthSlider;
    // The note in a holder and the controls in one body, so that what they
    // show stays the screen's to say; the narrow page puts the note above the
    // picture and the controls under it.
    auto* noteHolder = new QWidget;
    auto* noteColumn = kit::column(noteHolder, {});
    noteColumn->addWidget(_noteLabel);
    auto* body = new QWidget;
    auto* column = kit::column(body, {}, 12);
    column->addWidget(_styles);
    column->addWidget(_strengthGroup);
    // Has to come after all the widgets are made: refreshOptions() tests only _picture and then
    // uses the others unchecked.
    refreshOptions();
    return {noteHolder, _picture, body};
}

void BlurPhotoScreen::refreshOptions()
{
    if (!_picture) {
        return;
    }
    // Decoding is the costly step, so it runs only when the path differs from the one shown;
    // changes of style or boxes skip it.
    if (_workingCopy && *_workingCopy != _shownCopy && _size) {
        _shownCopy = *_workingCopy;
        // The cast relies on buildOptions() having stored a PictureArea here. A height of zero is
        // raised to 1 to keep the division valid.
        static_cast<PictureArea*>(_picture.data())->setAspect(double(_size->width()) / std::max(_size->height(), 1));
        const QWidget* window = this->window();
        // Counted in device pixels: a window 1000 wide on a screen with ratio 2 asks for at most
        // 2000.
        const int decodeWidth = int(std::lround(devicePixelRatioF() * (window ? window->width() : width())));
        static_cast<StretchedImage*>(_photo.data())->setImage(decodedForDisplay(*_workingCopy, decodeWidth));
    }
    _canvas->setColours(boxFill(), OrvelThemeContext::colors(this).accent);
    _canvas->boxesChanged();
    const std::optional<QString> shown = note();
    _noteLabel->setText(shown.value_or(QString()));
    _noteLabel->setVisible(shown.has_value());
    _styles->setSelected(QVariant::fromValue(int(_style)));
    // A solid block has no strength to choose, so the slider is hidden; its value is kept for the
    // other styles.
    _strengthGroup->setVisible(_style != HideStyle::solid);
}

void BlurPhotoScreen::run()
{
    if (!_source || _boxes.isEmpty()) {
        return;
    }
    BlurPhotoRequest request;
    for (const CanvasBox& box : _boxes) {
        // HideBox takes height and width before x and y, unlike the order in which faceBox() fills
        // a CanvasBox.
        request.boxes.append(HideBox{box.height, box.width, box.x, box.y});
    }
    // The boxes were placed on the smaller copy but fit the source because they are fractions: x
    // 0.25 is pixel 400 of 1600 and pixel 1000 of 4000.
    request.input = *_source;
    request.strength = int(std::lround(_strength));
    request.style = _style;
    ImageService* images = services().images();
    // The request is copied into the operation, so later edits on the screen do not reach a
    // running job.
    const Operation operation = [images, request](JobContext context) {
        return runBlurPhoto(images, request, std::move(context));
    };
    unawaited(runTool(operation), QStringLiteral("BlurPhotoScreen.save"));
}

} // namespace orvel
