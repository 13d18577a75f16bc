/*
 * Opens a photo as a working copy with a person mask, previews the cut-out while its edge is
 * tuned, and saves it on a colour or with transparency. open runs the opening job and passes its
 * result to takeOpened; the setters then ask for new previews through refreshPreview, and run
 * saves from the same copy, mask and edge values. _previewCounter decides which preview may land:
 * a preview request, an opening result and a changed selection raise it. Code that goes on after
 * an await reaches the screen through a QPointer, as it may be gone by then.
 */
#include "screens/image/remove_background_screen.h"

#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/image/working_copies.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_runners.h"
#include "services/library/storage_service.h"
#include "services/portrait/portrait_service.h"
#include "services/portrait/portrait_tool_runners.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/label_text.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/notice.h"
#include "ui/kit/option_group.h"
#include "ui/kit/spinner.h"
#include "ui/theme/theme_scope.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace orvel {

namespace {

constexpr int cutoutPreviewHeight = 360;
constexpr int checkerSquare = 14;

// The preview cut-out, fitted to a height of 360 with rounded corners, over
// a checkerboard of two neutral theme colours so transparency shows.
class CutoutPicture : public QWidget {
public:
    CutoutPicture() { setFixedHeight(cutoutPreviewHeight); }

    // Bytes that cannot be decoded leave a null image, which still replaces the old one;
    // pictureRect is then empty and paintEvent draws nothing.
    void setBytes(const QByteArray& bytes)
    {
        QImage image;
        image.loadFromData(bytes);
        _image = image;
        update();
    }

    // Fits by height first and falls back to the width. An 800 x 400 image in a widget 600 wide
    // and 360 high gets h = 360 and w = 720, too wide, so w = 600 and h = 300, centred at (0, 30).
    QRectF pictureRect() const
    {
        if (_image.isNull()) {
            return {};
        }
        const double aspect = double(_image.width()) / std::max(_image.height(), 1);
        double h = std::min<double>(cutoutPreviewHeight, height());
        double w = h * aspect;
        if (w > width()) {
            w = width();
            h = w / aspect;
        }
        return {(width() - w) / 2, (height() - h) / 2, w, h};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF area = pictureRect();
        if (area.isEmpty()) {
            return;
        }
        QPainterPath rounded;
        rounded.addRoundedRect(area, 14, 14);
        // Besides rounding the corners, the clip cuts the squares that run past the picture: at a
        // width of 100 the last column starts at 98 and would reach 112.
        p.setClipPath(rounded);
        const OrvelColors& colors = OrvelThemeContext::colors(this);
        // Squares counted from the picture's top-left corner.
        for (int row = 0; row * checkerSquare < area.height(); ++row) {
            for (int column = 0; column * checkerSquare < area.width(); ++column) {
                p.fillRect(QRectF(area.left() + column * checkerSquare, area.top() + row * checkerSquare, checkerSquare,
                                  checkerSquare),
                           (row + column) % 2 == 1 ? colors.surfaceMuted : colors.surface);
            }
        }
        // Drawn after the squares, so they show only where the image is transparent.
        p.drawImage(area, _image);
    }

    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // The squares take their colours from the theme, so a theme change needs a repaint
        // although the image is the same.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
            update();
        }
    }

private:
    QImage _image;
};

// Rounds instead of truncating, because 0.29 * 100 is slightly under 29 in a double and would show
// as 28. Edge softness goes up to 2, so its text can reach 200 percent.
QString percentOf(double value)
{
    return currentL10n()->jobPercent(int(std::lround(value * 100)));
}

// Runs the opening job and notes the working copy it made. The coroutine holds its own reference
// to copies, so the list outlives the screen if that closes first.
JobTask<OpenCutoutResult> openRecorded(ImageService* images, PortraitService* portrait, OpenCutoutRequest request,
                                       std::shared_ptr<OpenedCopies> copies, JobContext context)
{
    JobTask<OpenCutoutResult> opening = runOpenCutout(images, portrait, std::move(request), std::move(context));
    OpenCutoutResult opened = co_await std::move(opening);
    // Noted before the result is returned, so a copy that the screen never takes is still known to
    // the destructor of OpenedCopies.
    copies->made << opened.working;
    co_return opened;
}

} // namespace

// The labels are functions, so the list is built once and still follows the language. Its order
// must stay that of _chips, since refreshOptions pairs the two by index.
const QList<RemoveBackgroundScreen::Background>& RemoveBackgroundScreen::backgrounds()
{
    static const QList<Background> choices{
        {[](const AppLocalizations& l) { return l.imgBgTransparent(); }, std::nullopt},
        {[](const AppLocalizations& l) { return l.imgBgWhite(); }, 0xFFFFFF},
        {[](const AppLocalizations& l) { return l.imgBgLightGrey(); }, 0xE5E7EB},
        {[](const AppLocalizations& l) { return l.imgBgLightBlue(); }, 0xBFDBFE},
        {[](const AppLocalizations& l) { return l.imgBgBlack(); }, 0x000000},
    };
    return choices;
}

RemoveBackgroundScreen::RemoveBackgroundScreen(ToolInput* input, QWidget* parent)
    : ImageToolState(ToolId::removeBackground, Picking::one, input, parent)
{
    // A photo that comes with the input waits for the first show event; until then
    // selectionChanged does not open it either.
    _openOnShow = file().has_value();
}

void RemoveBackgroundScreen::dropWorkingCopy()
{
    // Emptied before the busy check, so the screen forgets the copy even when its file has to
    // stay.
    const std::optional<QString> working = std::exchange(_workingCopy, std::nullopt);
    // A run may still read it; it goes with the temporary folder then.
    if (working && !busy()) {
        removeWorkingCopy(*working, services().storage()->tempFolder(), file().value_or(QString()));
    }
}

std::optional<QString> RemoveBackgroundScreen::notice() const
{
    return _notice ? std::optional<QString>(_notice(texts())) : std::nullopt;
}

QString RemoveBackgroundScreen::edgeSoftnessText() const
{
    return percentOf(_edgeSoftness);
}

QString RemoveBackgroundScreen::haloTrimText() const
{
    return percentOf(_haloTrim);
}

void RemoveBackgroundScreen::showEvent(QShowEvent* event)
{
    ImageToolState::showEvent(event);
    // The exchange clears the flag, so showing the screen again does not open the photo a second
    // time.
    if (std::exchange(_openOnShow, false)) {
        // After the first frame is shown.
        QPointer<RemoveBackgroundScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->file()) {
                unawaited(self->open(*self->file()), QStringLiteral("RemoveBackgroundScreen.open"));
            }
        });
    }
}

ImageToolState::SlotTexts RemoveBackgroundScreen::slotTexts(const AppLocalizations& l10n) const
{
    return {l10n.imgRemoveChoose(), QString(), KitIcon::image};
}

QString RemoveBackgroundScreen::actionLabel(const AppLocalizations& l10n) const
{
    // Tests whether a colour is set, not its value: black is 0x000000 and still counts as a
    // background.
    return _background ? l10n.imgRemoveSaveBackground() : l10n.imgRemoveSaveTransparent();
}

std::optional<QString> RemoveBackgroundScreen::subtitle(const AppLocalizations& l10n) const
{
    return l10n.imgRemoveDescription();
}

// Resets what belonged to the previous photo and plans the opening of the new one. Background,
// softness and halo are kept, so the next photo opens with the same settings.
void RemoveBackgroundScreen::selectionChanged()
{
    // A preview still on its way is dropped.
    ++_previewCounter;
    // Must come before a new opening starts: while a job is busy the file would not be removed.
    dropWorkingCopy();
    _mask.reset();
    _quality.reset();
    _notice = nullptr;
    _preview.reset();
    _failed = false;
    const std::optional<QString> picked = file();
    if (!picked || _openOnShow) {
        return;
    }
    QPointer<RemoveBackgroundScreen> self(this);
    const QString photo = *picked;
    // Deferred because open itself ends up here when it resets the same photo; by the time the
    // timer fires that opening is under way and the busy check stops a second one. When A and then
    // B are picked quickly, the timer of A finds B selected and does nothing.
    QTimer::singleShot(0, this, [self, photo] {
        if (self && self->file() == photo && !self->_workingCopy && !self->busy()) {
            unawaited(self->open(photo), QStringLiteral("RemoveBackgroundScreen.open"));
        }
    });
}

// Prepares the photo and takes over the result, unless a job is already running. The background
// and edge values are copied into the request at the start.
QCoro::Task<void> RemoveBackgroundScreen::open(QString file)
{
    if (busy()) {
        co_return;
    }
    if (this->file() != file) {
        setFiles({file});
    } else {
        // The selection does not change when the same photo is opened again, as on a retry, so the
        // old result and the failed flag are reset by hand.
        edited([this] { selectionChanged(); });
    }
    _openOnShow = false;
    rebuild();
    // Taken before the await, because the screen can be destroyed while the job runs; after it
    // only self is used, never this.
    QPointer<RemoveBackgroundScreen> self(this);
    ImageService* images = services().images();
    PortraitService* portrait = services().portrait();
    OpenCutoutRequest request;
    request.input = file;
    request.background = _background;
    request.softness = _edgeSoftness;
    request.halo = _haloTrim;
    // Shared by the job, the keep callback and this coroutine. When the last of them lets go, the
    // destructor removes the copies that were not taken.
    auto copies = std::make_shared<OpenedCopies>(services().storage()->tempFolder(), file);
    std::function<JobTask<OpenCutoutResult>(JobContext)> start = [images, portrait, request,
                                                                  copies](JobContext context) {
        return openRecorded(images, portrait, request, copies, std::move(context));
    };
    std::function<void(OpenCutoutResult)> keep = [self, copies](OpenCutoutResult opened) {
        if (self) {
            // Marked as taken before the screen stores it, so the cleanup spares this file. If the
            // screen is gone, taken stays empty and the copy is removed.
            copies->taken = opened.working;
            self->takeOpened(std::move(opened));
        }
    };
    QCoro::Task<bool> opening = busyState().runKeeping(std::move(start), std::move(keep));
    const bool completed = co_await std::move(opening);
    if (!self) {
        co_return;
    }
    // Another photo picked while this one opened opens now, in its place.
    const std::optional<QString> picked = self->file();
    // A photo picked during the opening found the screen busy, so its timer did nothing; this is
    // where its turn comes. Otherwise an opening that did not complete and left no copy shows the
    // failed row with its retry key.
    if (picked && *picked != file && !self->_workingCopy && !self->busy()) {
        unawaited(self->open(*picked), QStringLiteral("RemoveBackgroundScreen.open"));
    } else if (!completed && !self->_workingCopy) {
        self->busyState().setState([&] { self->_failed = true; });
        self->refreshOptions();
    }
}

// Stores the whole result before refreshing, as refreshOptions and canRun read several of these
// fields together. The mask may be missing; previewRequest then returns nothing and canRun stays
// false.
void RemoveBackgroundScreen::takeOpened(OpenCutoutResult opened)
{
    // A quiet preview still on its way is older than this one.
    ++_previewCounter;
    _workingCopy = opened.working;
    _mask = std::move(opened.mask);
    _quality = opened.quality;
    _notice = std::move(opened.notice);
    _preview = std::move(opened.preview);
    refreshOptions();
    rebuild();
}

std::optional<CutoutPreviewRequest> RemoveBackgroundScreen::previewRequest() const
{
    if (!_workingCopy || !_mask) {
        return std::nullopt;
    }
    CutoutPreviewRequest request;
    request.working = *_workingCopy;
    request.mask = *_mask;
    request.background = _background;
    request.softness = _edgeSoftness;
    request.halo = _haloTrim;
    return request;
}

// Does nothing until there is a working copy and a mask, so the setters may be called before a
// photo is open.
QCoro::Task<void> RemoveBackgroundScreen::refreshPreview()
{
    const std::optional<CutoutPreviewRequest> request = previewRequest();
    if (!request) {
        co_return;
    }
    // Each request gets its own number. With requests 5 and 6 under way the counter is 6, so the
    // result of 5 is dropped whichever finishes first.
    const int asked = ++_previewCounter;
    QCoro::Task<void> running =
        previewTask(QPointer<RemoveBackgroundScreen>(this), services().images(), asked, *request);
    co_await std::move(running);
}

// Static, with the screen passed as a QPointer, so the coroutine never touches a destroyed screen
// after its await.
QCoro::Task<void> RemoveBackgroundScreen::previewTask(QPointer<RemoveBackgroundScreen> self, ImageService* images,
                                                      int asked, CutoutPreviewRequest request)
{
    std::optional<QByteArray> bytes;
    try {
        JobTask<QByteArray> cutting = runCutoutPreview(images, std::move(request), JobContext());
        bytes = co_await std::move(cutting);
    } catch (...) {
        // A quiet refresh: the old preview stays.
        bytes.reset();
    }
    // Lands only if the job gave bytes, the screen still exists and no newer request, opening or
    // selection has raised the counter.
    if (bytes && self && self->_previewCounter == asked) {
        self->_preview = *bytes;
        self->refreshOptions();
        self->rebuild();
    }
}

void RemoveBackgroundScreen::setBackground(std::optional<quint32> colour)
{
    edited([this, colour] { _background = colour; });
    // The action label depends on whether a colour is set, so the screen is rebuilt without
    // waiting for the preview.
    rebuild();
    unawaited(refreshPreview(), QStringLiteral("RemoveBackgroundScreen.preview"));
}

void RemoveBackgroundScreen::setEdgeSoftness(double value)
{
    // Clamped here as well as by the slider's range, because the setter is public. The value 1
    // shows as 100 percent, the upper limit 2 as 200.
    edited([this, value] { _edgeSoftness = std::clamp(value, 0.0, 2.0); });
    unawaited(refreshPreview(), QStringLiteral("RemoveBackgroundScreen.preview"));
}

void RemoveBackgroundScreen::setHaloTrim(double value)
{
    edited([this, value] { _haloTrim = std::clamp(value, 0.0, 1.0); });
    unawaited(refreshPreview(), QStringLiteral("RemoveBackgroundScreen.preview"));
}

// Creates all rows at once, whatever the state; refreshOptions then shows, hides and fills them. A
// row added here needs its visibility set there.
QList<QWidget*> RemoveBackgroundScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    QPointer<RemoveBackgroundScreen> self(this);
    _sections = new QWidget;
    auto* column = kit::column(_sections, {}, 12);

    auto* spinner = new Spinner(28, 3, OrvelThemeContext::colors(this).accent);
    auto* progressRow = new QWidget;
    auto* progressLayout = kit::row(progressRow, {0, 8, 0, 8});
    progressLayout->addStretch();
    progressLayout->addWidget(spinner);
    progressLayout->addStretch();
    _progress = progressRow;
    column->addWidget(progressRow);

    _failedRow = new QWidget;
    _failedRow->setObjectName(QStringLiteral("removeBackgroundFailed"));
    auto* failedLayout = kit::row(_failedRow, {});
    failedLayout->addWidget(new Notice(l10n.smAnalyzeFailed(), true, KitIcon::error), 1);
    auto* retry = new KitButton(KitButton::Kind::text, KitIcon::refresh, l10n.smRetry(), [self] {
        if (self && self->file() && !self->busy()) {
            unawaited(self->open(*self->file()), QStringLiteral("RemoveBackgroundScreen.retry"));
        }
    });
    retry->setObjectName(QStringLiteral("removeBackgroundRetry"));
    failedLayout->addWidget(retry);
    column->addWidget(_failedRow);

    _noticeHolder = new QWidget;
    kit::column(_noticeHolder, {});
    column->addWidget(_noticeHolder);

    _poorRow = new Notice(l10n.imgPassportMaskPoor(), false, KitIcon::info);
    column->addWidget(_poorRow);

    auto* picture = new CutoutPicture;
    picture->setObjectName(QStringLiteral("cutoutPreview"));
    _previewPicture = picture;
    _previewCard = picture;
    column->addWidget(picture);

    auto* chips = new WrapRow(8, 8);
    // Options can be built again, and chips of an earlier build would shift the index that pairs
    // each chip with its background.
    _chips.clear();
    for (const Background& choice : backgrounds()) {
        auto* chip = new QPushButton(kit::asWritten(choice.label(l10n)));
        chip->setObjectName(QStringLiteral("backgroundChip"));
        chip->setCheckable(true);
        const std::optional<quint32> colour = choice.colour;
        connect(chip, &QPushButton::clicked, this, [self, colour] {
            if (self) {
                self->setBackground(colour);
            }
        });
        chips->addWidget(chip);
        _chips << chip;
    }
    _backgroundGroup = new OptionGroup(l10n.pdfMarkupTextBackground(), QString(), {chips});
    column->addWidget(_backgroundGroup);

    auto percent = [](double v) -> std::optional<QString> { return percentOf(v); };
    // 40 steps over a range of 2 and, below, 20 over a range of 1: both sliders move by 0.05, or 5
    // percent.
    _softSlider = new LabeledSlider(
        l10n.imgPassportEdgeSoft(), _edgeSoftness, 0, 2, 40,
        [self](double v) {
            if (self) {
                self->setEdgeSoftness(v);
            }
        },
        percent);
    _haloSlider = new LabeledSlider(
        l10n.imgPassportEdgeHalo(), _haloTrim, 0, 1, 20,
        [self](double v) {
            if (self) {
                self->setHaloTrim(v);
            }
        },
        percent);
    _edgeGroup = new OptionGroup(l10n.imgPassportEdge(), QString(), {_softSlider, _haloSlider});
    column->addWidget(_edgeGroup);
    refreshOptions();
    return {_sections};
}

void RemoveBackgroundScreen::refreshOptions()
{
    // Can be called before buildOptions has run or after its widgets are gone; the QPointer is
    // null in both cases.
    if (!_sections) {
        return;
    }
    const AppLocalizations& l10n = texts();
    // Opening is the busy time without a working copy. A save keeps its copy, so the spinner stays
    // hidden then.
    _progress->setVisible(busy() && !_workingCopy);
    _failedRow->setVisible(_failed);
    for (QWidget* child : _failedRow->findChildren<QWidget*>()) {
        if (auto* button = qobject_cast<KitButton*>(child)) {
            button->setEnabled(!busy());
        }
    }
    const QString shown = _notice ? _notice(l10n) : QString();
    // The row is remade only when needed. After a rebuild the holder is new and empty while
    // _shownNotice still has the old text; comparing the texts alone would leave the notice out,
    // so the item count is checked too.
    if (shown != _shownNotice || (_noticeHolder->layout()->count() == 0) != shown.isEmpty()) {
        _shownNotice = shown;
        // takeAt hands over the item, and deleting it does not delete its widget, so both are
        // deleted.
        while (QLayoutItem* item = _noticeHolder->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (!shown.isEmpty()) {
            auto* row = new Notice(shown, false, KitIcon::info);
            row->setObjectName(QStringLiteral("removeBackgroundNotice"));
            _noticeHolder->layout()->addWidget(row);
        }
    }
    _noticeHolder->setVisible(!shown.isEmpty());
    _poorRow->setVisible(_quality && _quality->isPoor());
    const bool previewing = _preview.has_value();
    _previewCard->setVisible(previewing);
    if (previewing) {
        // The cast holds because buildOptions stores nothing but a CutoutPicture in this pointer.
        static_cast<CutoutPicture*>(_previewPicture.data())->setBytes(*_preview);
    }
    _backgroundGroup->setVisible(previewing);
    _edgeGroup->setVisible(previewing);
    for (int i = 0; i < _chips.size() && i < backgrounds().size(); ++i) {
        if (_chips[i]) {
            // Compares optionals, so transparent (no value) and black (0) stay apart. setChecked
            // emits no clicked signal and so does not lead back to setBackground.
            _chips[i]->setChecked(backgrounds()[i].colour == _background);
        }
    }
}

void RemoveBackgroundScreen::run()
{
    if (!file() || !_workingCopy || !_mask) {
        return;
    }
    // The request is a full copy of the settings and the operation captures it by value, so the
    // job reads nothing from the screen while it runs.
    RemoveBackgroundRequest request;
    request.input = *file();
    request.working = *_workingCopy;
    request.mask = *_mask;
    request.background = _background;
    request.softness = _edgeSoftness;
    request.halo = _haloTrim;
    ImageService* images = services().images();
    const Operation operation = [images, request](JobContext context) {
        return runRemoveBackground(images, request, std::move(context));
    };
    unawaited(runTool(operation), QStringLiteral("RemoveBackgroundScreen.save"));
}

} // namespace orvel
