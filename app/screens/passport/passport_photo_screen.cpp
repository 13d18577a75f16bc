#include "screens/passport/passport_photo_screen.h"

#include "ui/dialogs/dialogs.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/operation_error.h"
#include "core/run_on_worker.h"
#include "l10n/app_localizations.h"
#include "l10n/joined_line.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "screens/passport/camera_access.h"
#include "screens/passport/passport_check_text.h"
#include "screens/passport/passport_glyphs.h"
#include "screens/passport/passport_preset_picker.h"
#include "screens/pdf/route_back.h"
#include "services/image/image_ops.h"
#include "services/image/image_service.h"
#include "services/image/picture_reader.h"
#include "services/io/file_write.h"
#include "services/passport/last_passport_preset.h"
#include "services/platform/picker_service.h"
#include "services/portrait/portrait_service.h"
#include "ui/catalogue_of.h"
#include "ui/flow/done_request.h"
#include "ui/flow/flow_icons.h"
#include "ui/flow/result_panel.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/column_box.h"
#include "ui/kit/icon_label_button.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/mono_label.h"
#include "ui/kit/option_group.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/spinner.h"
#include "ui/kit/wrapped_lines.h"
#include "ui/navigation/route.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <utility>

namespace orvel {

namespace {

constexpr PrintSheet passportSheetOrder[] = {PrintSheet::photo4x6, PrintSheet::photo5x7, PrintSheet::a4, PrintSheet::letter};

std::optional<QString> passportSystemCountry()
{
    const QLocale locale = QLocale::system();
    if (locale.territory() == QLocale::AnyTerritory) {
        return std::nullopt;
    }
    return QLocale::territoryToCode(locale.territory());
}

QString passportPercent(double value)
{
    return currentL10n()->jobPercent(int(std::lround(value * 100)));
}

std::optional<QString> passportSliderText(double value)
{
    return passportPercent(value);
}

// The working copy decoded so that its longer side is at most maxSide (by
// the analysed size; at full size when there is none).
QImage decodePassportCropJob(QString file, int width, int height, int maxSide)
{
    PictureRequest request{QSize(), Qt::KeepAspectRatio, false};
    if (width > 0 && height > 0 && std::max(width, height) > maxSide) {
        const double scale = double(maxSide) / std::max(width, height);
        request.box =
            QSize(std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale))));
    }
    QFile input(file);
    const QByteArray bytes = input.open(QIODevice::ReadOnly) ? input.read(maxImageFileBytes + 1) : QByteArray();
    QImage image;
    try {
        image = decodePicture(bytes, request);
    } catch (const AppException& error) {
        if (error.code() == AppErrorCode::imageTooManyPixels) {
            throw;
        }
    }
    if (image.isNull()) {
        throw OperationError(QStringLiteral("passport crop decode failed"));
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

// The average of the top-left, top-right and bottom-left pixels (integer
// division), opaque; white for an image without pixels.
QColor passportCornerColour(const QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        return Qt::white;
    }
    const QRgb a = image.pixel(0, 0);
    const QRgb b = image.pixel(image.width() - 1, 0);
    const QRgb c = image.pixel(0, image.height() - 1);
    return QColor((qRed(a) + qRed(b) + qRed(c)) / 3, (qGreen(a) + qGreen(b) + qGreen(c)) / 3,
                  (qBlue(a) + qBlue(b) + qBlue(c)) / 3);
}

// The icon stands beside the label with room between them: the style sheet's
// push button sets the two edge to edge.
QPushButton* passportButton(const QString& label, const char* kind, std::optional<PassportGlyph> glyph,
                            const QColor& ink, std::function<void()> onTap, int iconSize = 18)
{
    auto* button = new IconLabelButton(kit::asWritten(label));
    if (kind) {
        button->setProperty("orvelButton", QString::fromLatin1(kind));
    }
    if (glyph) {
        const bool mirrored = *glyph == PassportGlyph::back && QGuiApplication::layoutDirection() == Qt::RightToLeft;
        button->setIcon(passportIcon(*glyph, ink, iconSize, mirrored));
        button->setIconSize(QSize(iconSize, iconSize));
    }
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, [onTap = std::move(onTap)] {
        if (onTap) {
            onTap();
        }
    });
    return button;
}

// Runs act on the screen after the current event: a control's handler may
// rebuild the frame that holds the control.
std::function<void()> passportLater(QPointer<PassportPhotoScreen> self, std::function<void(PassportPhotoScreen*)> act)
{
    return [self, act = std::move(act)] {
        QTimer::singleShot(0, self, [self, act] {
            if (self) {
                act(self);
            }
        });
    };
}

QWidget* passportRow(QList<QWidget*> items, Qt::Alignment align, int spacing = 8)
{
    auto* row = new QWidget;
    auto* layout = kit::row(row, {}, spacing);
    if (align & (Qt::AlignRight | Qt::AlignTrailing | Qt::AlignHCenter)) {
        layout->addStretch(1);
    }
    for (QWidget* item : items) {
        layout->addWidget(item);
    }
    if (align & (Qt::AlignLeft | Qt::AlignLeading | Qt::AlignHCenter)) {
        layout->addStretch(1);
    }
    return row;
}

// Two widgets side by side, each taking half the width.
QWidget* passportHalves(QWidget* first, QWidget* second, int spacing)
{
    auto* row = new QWidget;
    auto* layout = kit::row(row, {}, spacing);
    layout->addWidget(first, 1);
    layout->addWidget(second, 1);
    return row;
}

// A field drawn like a text field: the preset's name over its summary, a
// search icon at its end. A summary too long for one line (German, French)
// takes a second, and the field grows to hold it.
class PassportCountryField : public QAbstractButton {
public:
    PassportCountryField(QString name, QString summary, QString semantics)
        : _name(std::move(name)), _summary(std::move(summary))
    {
        setObjectName(QStringLiteral("passport-country"));
        setText(_name);
        setAccessibleName(semantics);
        setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize sizeHint() const override { return {320, heightForWidth(width() > 0 ? width() : 320)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return 64 + (summaryLines(width) - 1) * int(std::ceil(kit::textHeight(kit::smallStyle(this))));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractButton::resizeEvent(event);
        // A row's box layout takes the height from sizeHint at the current width.
        if (summaryLines(event->oldSize().width()) != summaryLines(event->size().width())) {
            updateGeometry();
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        kit::paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kit::radius(this, 12), colors.surface,
                      hasFocus() ? colors.accent : colors.stroke, kit::borderWidth(this, 2));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF icon(rtl ? 14 : width() - 14 - 22, (height() - 22) / 2.0, 22, 22);
        paintKitIcon(p, KitIcon::search, icon, colors.inkSoft);
        const QRectF text(rtl ? 14 + 22 + 10 : 14, 8, textWidth(width()), height() - 16);
        const Qt::Alignment side = rtl ? Qt::AlignRight : Qt::AlignLeft;
        kit::drawText(p, QRectF(text.left(), text.top(), text.width(), 24), _name,
                      kit::titleStyle(this).withColor(colors.ink), side | Qt::AlignVCenter);
        kit::drawText(p, QRectF(text.left(), text.top() + 24, text.width(), text.height() - 24), _summary,
                      kit::smallStyle(this).withColor(colors.inkSoft), side | Qt::AlignVCenter, 2);
    }

private:
    static double textWidth(int width) { return width - 28 - 22 - 10; }
    int summaryLines(int width) const
    {
        if (width <= 0) {
            return 1;
        }
        const TextStyle style = kit::smallStyle(this);
        return std::max(1, int(kit::wrappedLines(_summary, kit::fontOf(style, _summary), textWidth(width), 2).size()));
    }

    QString _name;
    QString _summary;
};

// A box of fixed height in the surface colour around a centred child.
class PassportPanel : public QWidget {
public:
    PassportPanel(QWidget* child, int height, double radius, bool bottomBorder, bool border = false)
        : _radius(radius), _bottomBorder(bottomBorder), _border(border)
    {
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* layout = kit::column(this, {12, 12, 12, 12});
        layout->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        p.setPen(_border ? QPen(colors.stroke, 2) : QPen(Qt::NoPen));
        p.setBrush(colors.surface);
        p.drawPath(kit::roundedRect(_border ? QRectF(rect()).adjusted(1, 1, -1, -1) : QRectF(rect()),
                                    kit::radius(this, _radius)));
        if (_bottomBorder) {
            p.fillRect(QRectF(0, height() - 2, width(), 2), colors.stroke);
        }
    }

private:
    double _radius;
    bool _bottomBorder;
    bool _border;
};

// The working copy shown whole (fitted), with a spinner over it while busy.
class PassportWholePhoto : public QWidget {
public:
    PassportWholePhoto(QImage image, bool busy) : _image(std::move(image))
    {
        setObjectName(QStringLiteral("passport-photo"));
        if (busy) {
            auto* spinner = new Spinner(28, 3, kit::colorsFor(this).accent, this);
            _spinner = spinner;
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (_spinner) {
            const QSize s = _spinner->sizeHint();
            _spinner->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        if (_image.isNull()) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double scale = std::min(double(width()) / _image.width(), double(height()) / _image.height());
        const QSizeF drawn(_image.width() * scale, _image.height() * scale);
        p.drawImage(QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                           drawn.height()),
                    _image);
    }

private:
    QImage _image;
    QWidget* _spinner = nullptr;
};

// A chosen chip is drawn filled, as the theme has no checked button style.
void markPassportChip(QAbstractButton* chip, bool selected)
{
    chip->setChecked(selected);
    chip->setProperty("orvelButton", selected ? QVariant(QStringLiteral("filled")) : QVariant());
    chip->style()->unpolish(chip);
    chip->style()->polish(chip);
}

// A choice chip: a dot of the background's colour (an image icon for the
// original background) and its label.
QPushButton* passportBackgroundChip(PassportBackground background, const QString& label, bool selected,
                                    const QColor& ink)
{
    auto* chip = new QPushButton(kit::asWritten(label));
    chip->setObjectName(QStringLiteral("passport-bg-") + toString(background));
    chip->setCheckable(true);
    markPassportChip(chip, selected);
    chip->setCursor(Qt::PointingHandCursor);
    const std::optional<quint32> rgb = passportBackgroundRgb(background);
    if (rgb) {
        QPixmap dot(18 * 2, 18 * 2);
        dot.setDevicePixelRatio(2);
        dot.fill(Qt::transparent);
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 0, 60), 1));
        p.setBrush(QColor::fromRgb(QRgb(*rgb)));
        p.drawEllipse(QRectF(0.5, 0.5, 17, 17));
        p.end();
        chip->setIcon(QIcon(dot));
    } else {
        chip->setIcon(flowIcon(KitIcon::image, ink, 18));
    }
    chip->setIconSize(QSize(18, 18));
    return chip;
}

} // namespace

PassportPhotoScreen::PassportPhotoScreen(ToolInput* input, QWidget* parent)
    : QWidget(parent), _busy(this,
                             [this] {
                                 BusyState::Hooks h;
                                 h.clearResult = [this] { clearResults(); };
                                 return h;
                             }()),
      _state(PassportPreset::initial(passportCountryOf(passportSystemCountry())))
{
    setObjectName(QStringLiteral("PassportPhotoScreen"));
    if (input) {
        _pendingFile = input->take(FileKind::image);
    }
    _previewTimer.setSingleShot(true);
    connect(&_previewTimer, &QTimer::timeout, this, [this] { renderPreview(); });
    connect(&_busy, &BusyState::busyChanged, this, [this](bool) { rebuild(); });
}

PassportPhotoScreen::~PassportPhotoScreen()
{
    _previewTimer.stop();
    _cropImage = QImage();
    // A run still going may read the copies; the temporary folder's clean-up
    // at the next start takes them then.
    if (!_busy.busy() && _state.workingCopy()) {
        deletePassportCopies(*_state.workingCopy(), _state.fullCopy());
    }
    _frame.tearDown();
}

QCoro::Task<bool> PassportPhotoScreen::confirmLeave()
{
    return confirmDiscardWork(this);
}

bool PassportPhotoScreen::shown() const
{
    const Route* route = Route::of(this);
    return !route || !route->wasPopped();
}

QString PassportPhotoScreen::checkText(const PassportCheck& check) const
{
    return passportCheckText(l10nOf(this), check, _state.background(), _state.preset());
}

void PassportPhotoScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    guardLeaving();
    const bool first = !_frame.built();
    _frame.shown([this] { rebuild(); });
    if (!first) {
        return;
    }
    QPointer<PassportPhotoScreen> self(this);
    if (std::optional<QString> file = std::exchange(_pendingFile, std::nullopt)) {
        // After the first frame is shown.
        QTimer::singleShot(0, this, [self, file = *file] {
            if (self) {
                unawaited(self->load(file), QStringLiteral("PassportPhotoScreen.load"));
            }
        });
    }
    unawaited(restorePreset(), QStringLiteral("PassportPhotoScreen.restorePreset"));
}

void PassportPhotoScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    _frame.changed(event, [this] { rebuild(); });
}

QCoro::Task<void> PassportPhotoScreen::restorePreset()
{
    QPointer<PassportPhotoScreen> self(this);
    const std::optional<QString> name = loadLastPassportPreset(AppScope::of(this).preferences());
    const std::optional<PassportPreset> found = PassportPreset::byName(name);
    if (self && self->shown() && self->_state.restorePreset(found)) {
        self->rebuild();
    }
    co_return;
}

void PassportPhotoScreen::guardLeaving()
{
    Route* route = Route::of(this);
    if (_guarded || !route) {
        return;
    }
    _guarded = true;
    QPointer<PassportPhotoScreen> self(this);
    // Only the capture step leaves; on any other a back request steps back.
    route->setBackStep([self] {
        if (!self || !self->_state.previousStep()) {
            return false;
        }
        self->back();
        return true;
    });
}

void PassportPhotoScreen::back()
{
    if (const std::optional<PassportStep> previous = _state.previousStep(); previous && !_busy.busy()) {
        goTo(*previous);
    }
}

QCoro::Task<bool> PassportPhotoScreen::load(QString file)
{
    if (_busy.busy()) {
        co_return false;
    }
    QPointer<PassportPhotoScreen> self(this);
    AppServices& services = AppScope::of(this);
    ImageService* images = services.images();
    PortraitService* portrait = services.portrait();
    _status = l10nOf(this).imgPassportLooking();
    QCoro::Task<bool> running = _busy.runBusyInContext([self, images, portrait, file](JobContext job) {
        return loadJob(self, images, portrait, file, std::move(job));
    });
    const bool done = co_await std::move(running);
    if (self && !self->_status.isEmpty()) {
        self->_status.clear();
        self->rebuild();
    }
    co_return done;
}

JobTask<void> PassportPhotoScreen::loadJob(QPointer<PassportPhotoScreen> self, ImageService* images,
                                           PortraitService* portrait, QString file, JobContext job)
{
    // The two scalings run at once; a failure of either deletes what the other made.
    JobTask<ImageService::FileWithSize> working = images->preparePortrait(file, workSide, job);
    JobTask<ImageService::FileWithSize> scaling =
        images->preparePortrait(file, fullSide, QStringLiteral("portrait-full.jpg"), job);
    std::optional<ImageService::FileWithSize> work;
    std::optional<ImageService::FileWithSize> full;
    std::exception_ptr error;
    try {
        work = co_await std::move(working);
    } catch (...) {
        error = std::current_exception();
    }
    try {
        full = co_await std::move(scaling);
    } catch (...) {
        if (!error) {
            error = std::current_exception();
        }
    }
    if (error) {
        if (work) {
            deleteQuietlyNow(work->file);
        }
        if (full) {
            deleteQuietlyNow(full->file);
        }
        std::rethrow_exception(error);
    }
    if (full->width == work->width && full->height == work->height) {
        deleteQuietlyNow(full->file);
        full = work;
    }
    PassportLoaded loaded;
    loaded.work = work->file;
    loaded.full = full->file;
    loaded.fullScale = work->width > 0 ? double(full->width) / work->width : 1.0;
    try {
        try {
            JobTask<PortraitAnalysis> analysing = portrait->analyze(work->file);
            loaded.analysis = co_await std::move(analysing);
        } catch (const JobCancelled&) {
            throw;
        } catch (...) {
            // The load goes on with the size alone, as without a detector.
            PortraitAnalysis substitute;
            substitute.width = work->width;
            substitute.height = work->height;
            substitute.detectorUnavailable = true;
            loaded.analysis = substitute;
        }
        try {
            const std::optional<PortraitFace> face =
                loaded.analysis.faces.isEmpty() ? std::nullopt : std::optional<PortraitFace>(loaded.analysis.faces.first());
            JobTask<std::optional<PhotoQuality>> measuring =
                images->photoQuality(work->file, face, loaded.analysis.mask, job);
            loaded.quality = co_await std::move(measuring);
        } catch (const JobCancelled&) {
            throw;
        } catch (...) {
            loaded.quality.reset();
        }
    } catch (...) {
        deletePassportCopies(loaded.work, loaded.full);
        throw;
    }
    if (!self || !self->shown()) {
        deletePassportCopies(loaded.work, loaded.full);
        co_return;
    }
    const QString newWork = loaded.work;
    const QString newFull = loaded.full;
    const std::optional<QString> oldWork = self->_state.workingCopy();
    const std::optional<QString> oldFull = self->_state.fullCopy();
    bool applied = false;
    self->_busy.edited(
        [&] {
            applied = true;
            self->applyLoaded(std::move(loaded));
        },
        job);
    if (!applied) {
        deletePassportCopies(newWork, newFull);
        co_return;
    }
    if (self->_state.summaryMode()) {
        self->schedulePreview(true);
    }
    if (oldWork && *oldWork != newWork) {
        deletePassportCopies(*oldWork, oldFull);
    }
    unawaited(decodeTask(self, newWork, self->_state.analysis()->width, self->_state.analysis()->height),
              QStringLiteral("PassportPhotoScreen.decode"));
}

void PassportPhotoScreen::applyLoaded(PassportLoaded loaded)
{
    ++_generation;
    _state.applyLoaded(std::move(loaded));
    _preview.reset();
    _cropImage = QImage();
    _status.clear();
}

QCoro::Task<void> PassportPhotoScreen::decodeTask(QPointer<PassportPhotoScreen> self, QString work, int width,
                                                  int height)
{
    QImage image;
    try {
        QCoro::Task<QImage> decoding =
            runOnWorker(QThreadPool::globalInstance(), &decodePassportCropJob, work, width, height, cropDecodeSide);
        image = co_await std::move(decoding);
    } catch (...) {
        image = QImage();
    }
    if (!self || !self->shown() || self->_state.workingCopy() != work) {
        co_return;
    }
    if (image.isNull()) {
        // The crop step falls back to the rendered preview.
        self->schedulePreview(true);
        co_return;
    }
    self->_edgeColour = passportCornerColour(image);
    self->_cropImage = image;
    if (self->_state.step() == PassportStep::crop || self->_state.step() == PassportStep::background) {
        self->rebuild();
    }
}

QCoro::Task<void> PassportPhotoScreen::choose()
{
    QPointer<PassportPhotoScreen> self(this);
    QCoro::Task<std::optional<QString>> picking = AppScope::of(this).picker()->image();
    const std::optional<QString> file = co_await std::move(picking);
    if (file && self && self->shown()) {
        co_await self->load(*file);
    }
}

QCoro::Task<void> PassportPhotoScreen::takePhoto()
{
    if (_busy.busy() || _capturing) {
        co_return;
    }
    QPointer<PassportPhotoScreen> self(this);
    _capturing = true;
    try {
        QCoro::Task<void> capturing = capturePhoto();
        co_await std::move(capturing);
    } catch (...) {
        if (self) {
            self->_capturing = false;
        }
        throw;
    }
    if (self) {
        self->_capturing = false;
    }
}

QCoro::Task<void> PassportPhotoScreen::capturePhoto()
{
    QPointer<PassportPhotoScreen> self(this);
    const AppLocalizations& l10n = l10nOf(this);
    QCoro::Task<bool> asking = ensureCameraAccess(QPointer<QWidget>(this), l10n.imgPassportCameraPurpose(),
                                                  l10n.imgPassportCameraReason());
    const bool allowed = co_await std::move(asking);
    if (!allowed || !self || !self->shown()) {
        co_return;
    }
    QCoro::Task<GuidedPassportPhoto> guided = takeGuidedPassportPhoto();
    const GuidedPassportPhoto taken = co_await std::move(guided);
    std::optional<QString> file;
    if (const auto* captured = std::get_if<QString>(&taken)) {
        file = *captured;
    } else if (std::holds_alternative<PassportCameraUnavailable>(taken)) {
        PickerService* picker = AppScope::of(self).picker();
        auto captured = std::make_shared<std::optional<QString>>();
        QCoro::Task<bool> running = self->_busy.runBusy([picker, captured]() -> JobTask<void> {
            QCoro::Task<std::optional<QString>> shooting = picker->camera();
            *captured = co_await std::move(shooting);
        });
        co_await std::move(running);
        file = *captured;
    }
    if (!file || !self || !self->shown()) {
        co_return;
    }
    const PickerService* picker = AppScope::of(self).picker(); // lives as long as the program
    QCoro::Task<bool> loading = self->load(*file);
    const bool loaded = co_await std::move(loading);
    // Only the camera's own capture is ours to delete; a file the user picked stays.
    if (loaded && picker->isCameraCapture(*file)) {
        deleteQuietlyNow(*file);
    }
}

QCoro::Task<void> PassportPhotoScreen::pickPreset()
{
    QPointer<PassportPhotoScreen> self(this);
    QCoro::Task<std::optional<PassportPreset>> picking =
        showPassportPresetPicker(QPointer<QWidget>(this), _state.preset());
    const std::optional<PassportPreset> picked = co_await std::move(picking);
    if (picked && self && self->shown() && !(*picked == self->_state.preset())) {
        self->choosePreset(*picked);
    }
}

void PassportPhotoScreen::choosePreset(const PassportPreset& preset)
{
    _state.markPresetChosen();
    unawaited(saveLastPassportPreset(AppScope::of(this).preferences(), preset),
              QStringLiteral("PassportPhotoScreen.saveLastPreset"));
    changed([this, preset] { _state.choosePreset(preset); });
    rebuild();
}

void PassportPhotoScreen::goTo(PassportStep step)
{
    if (_busy.busy()) {
        return;
    }
    _state.goTo(step);
    _preview.reset();
    rebuild();
    schedulePreview(true);
}

void PassportPhotoScreen::changed(const std::function<void()>& change)
{
    _busy.edited(change);
    schedulePreview();
}

void PassportPhotoScreen::clearResults()
{
    if (_state.clearResults()) {
        // The result panel and the sheet buttons go; later, since a control
        // of the frame may be the sender of this change.
        QPointer<PassportPhotoScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) {
                self->rebuild();
            }
        });
    }
}

void PassportPhotoScreen::setAdjust(const PassportAdjust& adjust)
{
    if (!_state.analysis()) {
        return;
    }
    changed([this, adjust] { _state.setAdjust(adjust); });
    refreshCrop();
}

void PassportPhotoScreen::setBackground(PassportBackground background)
{
    changed([this, background] { _state.setBackground(background); });
    for (const auto& [value, chip] : _chips) {
        if (chip) {
            markPassportChip(chip, value == _state.background());
        }
    }
}

void PassportPhotoScreen::setBrightness(double value)
{
    changed([this, value] { _state.setBrightness(value); });
}

void PassportPhotoScreen::setContrast(double value)
{
    changed([this, value] { _state.setContrast(value); });
}

void PassportPhotoScreen::setSaturation(double value)
{
    changed([this, value] { _state.setSaturation(value); });
}

void PassportPhotoScreen::setEdgeSoftness(double value)
{
    changed([this, value] { _state.setEdgeSoftness(value); });
}

void PassportPhotoScreen::setHaloTrim(double value)
{
    changed([this, value] { _state.setHaloTrim(value); });
}

void PassportPhotoScreen::resetTone()
{
    changed([this] { _state.resetTone(); });
    // The sliders show the reset values: the step is made again.
    QPointer<PassportPhotoScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->rebuild();
        }
    });
}

void PassportPhotoScreen::scaleStart(QPointF focal)
{
    _state.scaleStart(focal);
}

void PassportPhotoScreen::scaleUpdate(double scale, QPointF focal, QSizeF size)
{
    if (const std::optional<PassportAdjust> next = _state.scaledAdjust(scale, focal, size)) {
        setAdjust(*next);
    }
}

void PassportPhotoScreen::refreshCrop()
{
    const std::optional<PassportFraming> f = framing();
    if (!f) {
        return;
    }
    if (_cropView) {
        _cropView->setFraming(*f);
    }
    if (_guideView) {
        const auto fraction = [&](std::optional<double> y) -> std::optional<double> {
            if (!y || f->height <= 0) {
                return std::nullopt;
            }
            return (*y - f->top) / f->height;
        };
        _guideView->setMarks(fraction(f->crownY), fraction(f->chinY));
    }
    if (_headRow) {
        for (const PassportCheck& check : finalChecks()) {
            if (check.id == PassportCheckId::headSize) {
                _headRow->setCheck(check.ok(), checkText(check));
                break;
            }
        }
    }
    const AdjustLimits l = limits();
    const auto top = [](double min, double max) { return max > min ? max : min + 0.001; };
    if (_zoomSlider) {
        _zoomSlider->setBounds(_state.adjust().zoom, l.minZoom, top(l.minZoom, l.maxZoom));
    }
    if (_moveXSlider) {
        _moveXSlider->setBounds(_state.adjust().nudgeX, l.minNudgeX, top(l.minNudgeX, l.maxNudgeX));
    }
    if (_moveYSlider) {
        _moveYSlider->setBounds(_state.adjust().nudgeY, l.minNudgeY, top(l.minNudgeY, l.maxNudgeY));
    }
}

void PassportPhotoScreen::schedulePreview(bool immediately)
{
    _previewTimer.stop();
    if (!_state.wantsPreview(!_cropImage.isNull())) {
        return;
    }
    _previewTimer.start(immediately ? 0 : previewDebounceMs);
}

void PassportPhotoScreen::renderPreview()
{
    if (!shown() || !_state.analysis() || !_state.workingCopy()) {
        return;
    }
    const int generation = ++_generation;
    const QSize size = _state.previewSize(previewHeight);
    const PassportComposeMessage compose =
        _state.params(size.width(), size.height(), false, _state.step() == PassportStep::crop);
    unawaited(previewTask(QPointer<PassportPhotoScreen>(this), AppScope::of(this).images(), generation, compose),
              QStringLiteral("PassportPhotoScreen.preview"));
}

QCoro::Task<void> PassportPhotoScreen::previewTask(QPointer<PassportPhotoScreen> self, ImageService* images,
                                                   int generation, PassportComposeMessage compose)
{
    std::optional<QByteArray> bytes;
    try {
        JobTask<QByteArray> rendering = images->passportPreview(std::move(compose));
        bytes = co_await std::move(rendering);
    } catch (...) {
        // A quiet render: the previous preview (or the spinner) stays.
        bytes.reset();
    }
    if (!bytes || !self || !self->shown() || self->_generation != generation) {
        co_return;
    }
    self->_preview = *bytes;
    self->previewArrived();
}

void PassportPhotoScreen::previewArrived()
{
    for (const QPointer<PassportPreviewImage>& image : _previewImages) {
        if (image) {
            image->setBytes(_preview);
        }
    }
}

PassportPreviewImage* PassportPhotoScreen::previewImage(const QString& key)
{
    auto* image = new PassportPreviewImage(_preview);
    if (!key.isEmpty()) {
        image->setObjectName(key);
    }
    _previewImages << image;
    return image;
}

QCoro::Task<void> PassportPhotoScreen::make()
{
    if (_busy.busy() || !_state.analysis()) {
        co_return;
    }
    QPointer<PassportPhotoScreen> self(this);
    ImageService* images = AppScope::of(this).images();
    const PassportPreset preset = _state.preset();
    const QString slug = passportSlug(preset.name);
    const PassportComposeMessage print = _state.params(preset.printWidthPx(), preset.printHeightPx(), true);
    std::optional<PassportComposeMessage> online;
    if (preset.digital) {
        online = _state.params(preset.digital->widthPx, preset.digital->heightPx, true);
    }
    QCoro::Task<bool> running = _busy.runBusyInContext([self, images, slug, preset, print, online](JobContext job) {
        return exportJob(self, images, slug, preset, print, online, std::move(job));
    });
    co_await std::move(running);
}

JobTask<void> PassportPhotoScreen::exportJob(QPointer<PassportPhotoScreen> self, ImageService* images, QString slug,
                                             PassportPreset preset, PassportComposeMessage print,
                                             std::optional<PassportComposeMessage> online, JobContext job)
{
    JobTask<QString> printing = images->passportPhoto(
        std::move(print), passportPhotoName(slug, preset.printWidthPx(), preset.printHeightPx()), std::nullopt, job);
    const QString photo = co_await std::move(printing);
    std::optional<QString> digital;
    if (online && preset.digital) {
        std::optional<qint64> maxBytes;
        if (preset.digital->maxKb) {
            maxBytes = qint64(*preset.digital->maxKb) * 1024;
        }
        JobTask<QString> writing = images->passportPhoto(
            *online, passportDigitalName(slug, preset.digital->widthPx, preset.digital->heightPx), maxBytes, job);
        digital = co_await std::move(writing);
    }
    if (self && self->shown()) {
        self->_busy.setState([&] { self->_state.setMade(photo, digital); }, job);
        self->rebuild();
    }
}

QCoro::Task<void> PassportPhotoScreen::sheet(PrintSheet sheet)
{
    if (_busy.busy() || !_state.photo()) {
        co_return;
    }
    QPointer<PassportPhotoScreen> self(this);
    ImageService* images = AppScope::of(this).images();
    const QString photo = *_state.photo();
    QCoro::Task<bool> running = _busy.runBusyInContext(
        [self, images, photo, sheet](JobContext job) { return sheetJob(self, images, photo, sheet, std::move(job)); });
    co_await std::move(running);
}

JobTask<void> PassportPhotoScreen::sheetJob(QPointer<PassportPhotoScreen> self, ImageService* images, QString photo,
                                            PrintSheet sheet, JobContext job)
{
    JobTask<QString> making = images->printSheet(photo, sheet, job);
    const QString file = co_await std::move(making);
    if (self && self->shown()) {
        self->_busy.setState([&] { self->_state.addSheet(file); }, job);
        self->rebuild();
    }
}

QWidget* PassportPhotoScreen::countryGroup()
{
    const AppLocalizations& l10n = l10nOf(this);
    QPointer<PassportPhotoScreen> self(this);
    const QString name = _state.preset().displayName(l10n);
    auto* field = new PassportCountryField(name, _state.preset().summary(l10n), l10n.imgPassportCountrySemantics(name));
    connect(field, &QAbstractButton::clicked, this, passportLater(self, [](PassportPhotoScreen* s) {
        unawaited(s->pickPreset(), QStringLiteral("PassportPhotoScreen.pickPreset"));
    }));
    QList<QWidget*> children{field};
    const QString note = _state.preset().note(l10n);
    auto* rules = new KitLabel(note.isEmpty() ? l10n.imgPassportRules() : l10n.imgPassportNoteRules(note),
                               kit::smallStyle, 4);
    rules->setObjectName(QStringLiteral("passport-rules"));
    children << rules;
    if (_state.preset().digital) {
        auto* online = new KitLabel(
            l10n.imgPassportOnlineNote(_state.preset().digital->label(l10n), _state.preset().digital->note(l10n)),
            kit::smallStyle, 4);
        online->setObjectName(QStringLiteral("passport-online-note"));
        children << online;
    }
    return new OptionGroup(l10n.imgPassportCountry(), QString(), {columnBox(children, 8)});
}

QList<QWidget*> PassportPhotoScreen::captureStep(bool& previewIsPhotoCard)
{
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = kit::colorsFor(this);
    QPointer<PassportPhotoScreen> self(this);
    const bool busy = _busy.busy();
    const auto take = passportLater(self, [](PassportPhotoScreen* s) {
        unawaited(s->takePhoto(), QStringLiteral("PassportPhotoScreen.takePhoto"));
    });
    const auto choose = passportLater(self, [](PassportPhotoScreen* s) {
        unawaited(s->choose(), QStringLiteral("PassportPhotoScreen.choose"));
    });
    QList<QWidget*> out{countryGroup()};
    previewIsPhotoCard = false;
    const bool camera = AppScope::of(this).picker()->hasCamera();
    if (!_state.workingCopy()) {
        QList<QWidget*> column;
        auto* title = new KitLabel(busy && !_status.isEmpty() ? _status : l10n.imgPassportTitle(),
                                   [](const QWidget* w) { return kit::titleStyle(w); }, 2, Qt::AlignCenter);
        title->setObjectName(QStringLiteral("passport-capture-title"));
        column << title;
        // Lines enough for the longest translation at the side pane's width.
        auto* hint = new KitLabel(l10n.imgPassportCaptureHint(), kit::bodyStyle, 8, Qt::AlignCenter);
        hint->setObjectName(QStringLiteral("passport-capture-hint"));
        column << hint;
        auto* silhouette =
            new PassportSilhouetteView(_state.preset().topGap, _state.preset().headMinFraction(),
                                       _state.preset().headMaxFraction(), colors.stroke, colors.surfaceMuted);
        auto* silhouetteFrame =
            new PassportPhotoFrame(_state.preset().widthMm / _state.preset().heightMm, {silhouette});
        auto* silhouetteBox = new PassportFrameBox(silhouetteFrame, 220 - 16);
        auto* silhouettePanel = new PassportPanel(silhouetteBox, 220, 14, false, true);
        silhouettePanel->setAccessibleName(QString());
        column << silhouettePanel;
        column << new MonoLabel(kit::upperCased(this, l10n.imgPassportTipsTitle()), std::nullopt, 11);
        const std::pair<PassportGlyph, QString> tips[] = {
            {PassportGlyph::sun, l10n.imgPassportTipLight()},
            {PassportGlyph::portrait, l10n.imgPassportTipWall()},
            {PassportGlyph::level, l10n.imgPassportTipLevel()},
            {PassportGlyph::face, l10n.imgPassportTipNeutral()},
        };
        for (const auto& [glyph, text] : tips) {
            auto* icon = new PassportGlyphView(glyph, colors.accent, 20);
            auto* label = new KitLabel(text, kit::bodyStyle, 3);
            auto* row = new QWidget;
            auto* h = kit::row(row, {}, 10);
            h->addWidget(icon, 0, Qt::AlignTop);
            h->addWidget(label, 1);
            column << row;
        }
        if (busy) {
            column << passportRow({new Spinner(28, 3, colors.accent)}, Qt::AlignHCenter);
        } else {
            // Without a camera only choosing a photo is offered, as the main action.
            if (camera) {
                auto* takeButton = passportButton(l10n.imgPassportTake(), "filled", PassportGlyph::camera,
                                                  colors.onAccent, take, 28);
                takeButton->setObjectName(QStringLiteral("passport-take"));
                takeButton->setMinimumHeight(64);
                column << takeButton;
            }
            auto* chooseButton = passportButton(l10n.imgPassportChoose(), camera ? nullptr : "filled",
                                                PassportGlyph::library, camera ? colors.ink : colors.onAccent, choose);
            chooseButton->setObjectName(QStringLiteral("passport-choose"));
            column << chooseButton;
        }
        out << new AppCard(columnBox(column, 12));
        return out;
    }
    // The photo card: the working copy whole, decoded once per copy.
    if (_cardImageOf != *_state.workingCopy()) {
        const int tall = int(std::lround(devicePixelRatioF() * 276));
        _cardImage = readPicture(*_state.workingCopy(), PictureRequest::atMostHigh(tall, false));
        _cardImageOf = *_state.workingCopy();
    }
    auto* whole = new PassportWholePhoto(_cardImage, busy);
    auto* retake = passportButton(l10n.imgPassportRetake(), "text", PassportGlyph::camera, colors.ink, take);
    retake->setObjectName(QStringLiteral("passport-retake"));
    auto* change = passportButton(l10n.imgPassportChange(), "text", PassportGlyph::swap, colors.ink, choose);
    change->setObjectName(QStringLiteral("passport-change"));
    retake->setEnabled(!busy);
    change->setEnabled(!busy);
    QList<QWidget*> photoButtons{retake, change};
    if (!camera) {
        photoButtons.removeFirst();
        delete retake;
    }
    auto* card = columnBox({new PassportPanel(whole, 300, 0, true), passportRow(photoButtons, Qt::AlignHCenter)}, 8);
    card->setObjectName(QStringLiteral("passport-photo-card"));
    out << card;
    previewIsPhotoCard = true;

    QList<QWidget*> rows;
    int issues = 0;
    for (const PassportCheck& check : photoChecks()) {
        rows << new PassportCheckRow(check.ok(), checkText(check));
        issues += check.ok() ? 0 : 1;
    }
    auto* review = new OptionGroup(l10n.imgPassportChecks(),
                                   issues > 0 ? l10n.imgPassportReviewWarn(issues) : l10n.imgPassportReviewOk(),
                                   {columnBox(rows, 10)});
    review->setObjectName(QStringLiteral("passport-review"));
    out << review;
    return out;
}

QList<QWidget*> PassportPhotoScreen::cropStep()
{
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = kit::colorsFor(this);
    QPointer<PassportPhotoScreen> self(this);
    const PassportFraming f = framing().value_or(PassportFraming());
    const double aspect = _state.preset().widthMm / _state.preset().heightMm;
    PassportPhotoFrame* frame = nullptr;
    if (!_cropImage.isNull()) {
        const auto fraction = [&](std::optional<double> y) -> std::optional<double> {
            if (!y || f.height <= 0) {
                return std::nullopt;
            }
            return (*y - f.top) / f.height;
        };
        auto* crop = new PassportCropView(_cropImage, _state.analysis()->width, f, _edgeColour);
        auto* guide = new PassportGuideView(_state.preset().topGap, _state.preset().headMinFraction(),
                                            _state.preset().headMaxFraction(), colors.accent, fraction(f.crownY),
                                            fraction(f.chinY));
        _cropView = crop;
        _guideView = guide;
        frame = new PassportPhotoFrame(aspect, {crop, guide});
        frame->onScaleStart = [self](QPointF focal) {
            if (self) {
                self->scaleStart(focal);
            }
        };
        frame->onScaleUpdate = [self](double scale, QPointF focal, QSizeF size) {
            if (self) {
                self->scaleUpdate(scale, focal, size);
            }
        };
    } else {
        frame = new PassportPhotoFrame(aspect, {previewImage(QStringLiteral("passport-crop-preview"))});
    }
    frame->setObjectName(QStringLiteral("passport-crop-frame"));
    auto* card = new PassportPanel(new PassportFrameBox(frame, 380 - 24), 380, 20, false);
    card->setObjectName(QStringLiteral("passport-crop-card"));

    QList<QWidget*> children;
    for (const PassportCheck& check : finalChecks()) {
        if (check.id == PassportCheckId::headSize) {
            auto* row = new PassportCheckRow(check.ok(), checkText(check));
            row->setProperty("passportCheck", QStringLiteral("headSize"));
            _headRow = row;
            children << row;
            break;
        }
    }
    if (hairReachesTop(*_state.analysis())) {
        children << new PassportCheckRow(false, l10n.imgPassportHairCutTip());
    }
    const AdjustLimits l = limits();
    const auto top = [](double min, double max) { return max > min ? max : min + 0.001; };
    const auto adjustBy = [self](std::function<PassportAdjust(const PassportAdjust&, double)> with) {
        return [self, with](double value) {
            if (self) {
                self->setAdjust(with(self->_state.adjust(), value));
            }
        };
    };
    _zoomSlider = new LabeledSlider(
        l10n.imgPassportHeadSize(), _state.adjust().zoom, l.minZoom, top(l.minZoom, l.maxZoom), 100,
        adjustBy([](const PassportAdjust& a, double v) { return a.copyWith(v); }), passportSliderText);
    _zoomSlider->setObjectName(QStringLiteral("passport-zoom"));
    _moveXSlider = new LabeledSlider(
        l10n.imgPassportMoveX(), _state.adjust().nudgeX, l.minNudgeX, top(l.minNudgeX, l.maxNudgeX), 100,
        adjustBy([](const PassportAdjust& a, double v) { return a.copyWith(std::nullopt, v); }), passportSliderText);
    _moveXSlider->setObjectName(QStringLiteral("passport-move-x"));
    _moveYSlider = new LabeledSlider(
        l10n.imgPassportMoveY(), _state.adjust().nudgeY, l.minNudgeY, top(l.minNudgeY, l.maxNudgeY), 100,
        adjustBy([](const PassportAdjust& a, double v) { return a.copyWith(std::nullopt, std::nullopt, v); }),
        passportSliderText);
    _moveYSlider->setObjectName(QStringLiteral("passport-move-y"));
    children << _zoomSlider << _moveXSlider << _moveYSlider;
    auto* reset = passportButton(l10n.imgPassportResetAuto(), "text", PassportGlyph::autoFix, colors.ink, [self] {
        if (self) {
            self->setAdjust(PassportAdjust());
        }
    });
    reset->setObjectName(QStringLiteral("passport-reset-auto"));
    children << passportRow({reset}, Qt::AlignTrailing);
    const bool guided = f.fromFace;
    auto* group = new OptionGroup(l10n.imgPassportStepCrop(), guided ? l10n.imgPassportCropHint() : l10n.imgPassportCropManual(),
                                  {columnBox(children, 10)});
    group->setObjectName(QStringLiteral("passport-crop-group"));
    return {card, group};
}

QList<QWidget*> PassportPhotoScreen::backgroundStep()
{
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = kit::colorsFor(this);
    QPointer<PassportPhotoScreen> self(this);
    const double aspect = _state.preset().widthMm / _state.preset().heightMm;
    const PassportFraming f = framing().value_or(PassportFraming());

    const auto column = [&](const QString& caption, QWidget* content) {
        auto* frame = new PassportPhotoFrame(aspect, {content});
        auto* box = new PassportFrameBox(frame, 200);
        return columnBox({new MonoLabel(kit::upperCased(this, caption), std::nullopt, 11), box}, 8);
    };
    QWidget* before =
        column(l10n.imgPassportBefore(), new PassportCropView(_cropImage, _state.analysis()->width, f, _edgeColour));
    QWidget* after = column(l10n.imgPassportAfter(), previewImage(QStringLiteral("passport-after")));
    auto* card = new AppCard(passportHalves(before, after, 12));
    card->setObjectName(QStringLiteral("passport-before-after"));

    QList<PassportBackground> order{_state.preset().background};
    for (PassportBackground b : passportBackgrounds()) {
        if (b != _state.preset().background) {
            order << b;
        }
    }
    auto* chips = new WrapRow(8, 8);
    chips->setObjectName(QStringLiteral("passport-backgrounds"));
    _chips.clear();
    for (PassportBackground b : order) {
        QPushButton* chip =
            passportBackgroundChip(b, passportBackgroundLabel(b, l10n), b == _state.background(), colors.ink);
        connect(chip, &QPushButton::clicked, this, [self, b] {
            if (self) {
                self->setBackground(b);
            }
        });
        chips->addWidget(chip);
        _chips.append({b, QPointer<QAbstractButton>(chip)});
    }
    QList<QWidget*> groupChildren{chips};
    const std::optional<MaskQuality> maskQuality = _state.analysis()->maskQuality();
    if (!_state.analysis()->mask || (maskQuality && maskQuality->isPoor())) {
        auto* warn = new QWidget;
        warn->setObjectName(QStringLiteral("passport-bg-warning"));
        auto* wh = kit::row(warn, {}, 8);
        wh->addWidget(new PassportGlyphView(PassportGlyph::info, colors.warning, 20), 0, Qt::AlignTop);
        wh->addWidget(new KitLabel(_state.analysis()->mask ? l10n.imgPassportMaskPoor() : l10n.imgPassportBgFailed(),
                                   kit::bodyStyle, 4),
                      1);
        groupChildren << warn;
        if (AppScope::of(this).picker()->hasCamera()) {
            auto* retake = passportButton(l10n.imgPassportRetake(), "text", PassportGlyph::camera, colors.ink,
                                          passportLater(self, [](PassportPhotoScreen* s) {
                                              unawaited(s->takePhoto(), QStringLiteral("PassportPhotoScreen.takePhoto"));
                                          }));
            retake->setEnabled(!_busy.busy());
            groupChildren << passportRow({retake}, Qt::AlignTrailing);
        }
    }
    const QString subtitle = _state.preset().background == PassportBackground::original
        ? QString()
        : l10n.imgPassportRecommended(_state.preset().displayName(l10n),
                                      kit::lowerCased(this, passportBackgroundLabel(_state.preset().background, l10n)));
    QList<QWidget*> out{card, new OptionGroup(l10n.imgBackgroundChoices(), subtitle, {columnBox(groupChildren, 10)})};

    const auto slider = [&](const QString& label, double value, double min, double max,
                            void (PassportPhotoScreen::*set)(double), const char* key) {
        auto* s = new LabeledSlider(
            label, value, min, max, 100,
            [self, set](double v) {
                if (self) {
                    (self.data()->*set)(v);
                }
            },
            passportSliderText);
        s->setObjectName(QString::fromLatin1(key));
        return s;
    };
    if (_state.analysis()->mask) {
        out << new OptionGroup(l10n.imgPassportEdge(), QString(),
                               {slider(l10n.imgPassportEdgeSoft(), _state.edgeSoftness(), 0, 2,
                                       &PassportPhotoScreen::setEdgeSoftness, "passport-edge-soft"),
                                slider(l10n.imgPassportEdgeHalo(), _state.haloTrim(), 0, 1,
                                       &PassportPhotoScreen::setHaloTrim, "passport-edge-halo")});
    }
    auto* reset = passportButton(l10n.imgPassportReset(), "text", std::nullopt, colors.ink, [self] {
        if (self) {
            self->resetTone();
        }
    });
    reset->setObjectName(QStringLiteral("passport-reset-tone"));
    out << new OptionGroup(l10n.imgEditAdjust(), QString(),
                           {slider(l10n.imgBrightness(), _state.brightness(), 0.7, 1.3,
                                   &PassportPhotoScreen::setBrightness, "passport-brightness"),
                            slider(l10n.imgContrast(), _state.contrast(), 0.7, 1.3, &PassportPhotoScreen::setContrast,
                                   "passport-contrast"),
                            slider(l10n.imgPassportColour(), _state.saturation(), 0.5, 1.5,
                                   &PassportPhotoScreen::setSaturation, "passport-colour"),
                            passportRow({reset}, Qt::AlignTrailing)});
    return out;
}

QList<QWidget*> PassportPhotoScreen::saveStep()
{
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = kit::colorsFor(this);
    QPointer<PassportPhotoScreen> self(this);
    auto* frame = new PassportPhotoFrame(_state.preset().widthMm / _state.preset().heightMm,
                                         {previewImage(QStringLiteral("passport-final"))});
    auto* card = new PassportPanel(new PassportFrameBox(frame, 300 - 24), 300, 20, false);
    card->setObjectName(QStringLiteral("passport-final-card"));
    QList<QWidget*> out{card};

    const QList<PassportCheck> checks = finalChecks();
    const bool allOk = std::all_of(checks.begin(), checks.end(), [](const PassportCheck& c) { return c.ok(); });
    if (_state.summaryMode() && allOk) {
        auto* row = new PassportCheckRow(true, l10n.imgPassportLooksGood());
        row->setObjectName(QStringLiteral("passport-looks-good"));
        out << row;
    } else {
        QList<QWidget*> rows;
        for (const PassportCheck& check : checks) {
            rows << new PassportCheckRow(check.ok(), checkText(check));
        }
        auto* group = new OptionGroup(
            l10n.imgPassportChecks(),
            _state.summaryMode() ? l10n.imgPassportSummaryIssues() : l10n.imgPassportSaveHint(), {columnBox(rows, 10)});
        group->setObjectName(QStringLiteral("passport-final-checks"));
        out << group;
    }
    if (_state.photo()) {
        DoneRequest request;
        request.outputs << *_state.photo();
        if (_state.digital()) {
            request.outputs << *_state.digital();
        }
        request.outputs << _state.sheets();
        request.title = l10n.imgPassportReady();
        request.message = _state.digital() ? l10n.imgPassportSummaryOnline(_state.preset().sizeLabel())
                                           : l10n.imgPassportSummary(_state.preset().sizeLabel());
        request.nextTools = false;
        out << new ResultPanel(request);

        auto* buttons = new WrapRow(8, 8);
        for (PrintSheet s : passportSheetOrder) {
            auto* button = passportButton(l10n.imgPassportSheet(QString::fromUtf8(printSheetPaper(s).label)), nullptr,
                                          std::nullopt, colors.ink, passportLater(self, [s](PassportPhotoScreen* screen) {
                                              unawaited(screen->sheet(s), QStringLiteral("PassportPhotoScreen.sheet"));
                                          }));
            button->setObjectName(QStringLiteral("passport-sheet-") + QString::fromUtf8(printSheetPaper(s).fileId));
            button->setEnabled(!_busy.busy());
            buttons->addWidget(button);
        }
        auto* group = new OptionGroup(l10n.imgPassportSheets(), l10n.imgPassportSheetsHint(), {buttons});
        group->setObjectName(QStringLiteral("passport-sheets"));
        out << group;
    }
    return out;
}

QWidget* PassportPhotoScreen::bottomBar()
{
    if (!_state.showsBottomBar()) {
        return nullptr;
    }
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = kit::colorsFor(this);
    QPointer<PassportPhotoScreen> self(this);
    const bool busy = _busy.busy();
    const auto go = [self](PassportStep step) {
        return [self, step] {
            if (self) {
                QTimer::singleShot(0, self, [self, step] {
                    if (self) {
                        self->goTo(step);
                    }
                });
            }
        };
    };
    const auto makeIt = passportLater(self, [](PassportPhotoScreen* s) {
        unawaited(s->make(), QStringLiteral("PassportPhotoScreen.make"));
    });
    const auto backButton = [&] {
        auto* b = passportButton(l10n.imgPassportBack(), nullptr, PassportGlyph::back, colors.ink, [self] {
            if (self) {
                QTimer::singleShot(0, self, [self] {
                    if (self) {
                        self->back();
                    }
                });
            }
        });
        b->setObjectName(QStringLiteral("passport-back"));
        b->setEnabled(!busy);
        b->setMinimumHeight(52);
        return b;
    };
    const auto primary = [&](const QString& label, std::function<void()> action, KitIcon icon, const char* key) {
        auto* b = new PrimaryButton(label, busy ? std::function<void()>() : std::move(action), icon, busy);
        b->setObjectName(QString::fromLatin1(key));
        return b;
    };
    QWidget* bar = nullptr;
    switch (_state.step()) {
    case PassportStep::capture:
        bar = primary(l10n.imgPassportNextCrop(), go(*_state.nextStep()), KitIcon::arrowForward, "passport-next");
        break;
    case PassportStep::crop:
    case PassportStep::background: {
        const QString next =
            _state.step() == PassportStep::crop ? l10n.imgPassportNextBackground() : l10n.imgPassportNextSave();
        bar = passportRow({backButton(), primary(next, go(*_state.nextStep()), KitIcon::arrowForward, "passport-next")},
                          Qt::Alignment());
        break;
    }
    case PassportStep::save:
        if (_state.summaryMode()) {
            auto* create = primary(l10n.imgPassportCreatePhoto(), makeIt, KitIcon::check, "passport-create");
            auto* crop = passportButton(l10n.imgPassportAdjustCrop(), nullptr, std::nullopt, colors.ink, go(PassportStep::crop));
            crop->setObjectName(QStringLiteral("passport-adjust-crop"));
            auto* background = passportButton(l10n.imgPassportChangeBackground(), nullptr, std::nullopt, colors.ink,
                                              go(PassportStep::background));
            background->setObjectName(QStringLiteral("passport-change-background"));
            crop->setEnabled(!busy);
            background->setEnabled(!busy);
            bar = columnBox({create, passportHalves(crop, background, 8)}, 8);
        } else {
            bar = passportRow({backButton(),
                               primary(l10n.imgPassportCreate(_state.preset().sizeLabel()), makeIt, KitIcon::check,
                                       "passport-create")},
                              Qt::Alignment());
        }
        break;
    }
    if (auto* row = bar->layout() ? qobject_cast<QHBoxLayout*>(bar->layout()) : nullptr) {
        // The primary button takes the room the back button leaves.
        if (row->count() >= 2) {
            row->setStretch(row->count() - 1, 1);
        }
    }
    return bar;
}

void PassportPhotoScreen::rebuild()
{
    if (!_frame.buildNow()) {
        return;
    }
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = l10nOf(this);
    const AppTool tool = AppTool::byId(ToolId::passportPhoto);
    QPointer<PassportPhotoScreen> self(this);
    const std::optional<QString> dismissed = _frame.takeDown(true);
    _previewImages.clear();
    _cropView = nullptr;
    _guideView = nullptr;
    _headRow = nullptr;
    _zoomSlider = nullptr;
    _moveXSlider = nullptr;
    _moveYSlider = nullptr;
    _chips.clear();

    const bool loaded = _state.workingCopy() && _state.analysis();
    const PassportStep shownStep = loaded ? _state.step() : PassportStep::capture;
    PassportStep reachable = _busy.busy() ? shownStep
        : !loaded                         ? PassportStep::capture
        : !_state.photo()                 ? _state.reached()
                                          : PassportStep::save;
    auto* bar = new PassportStepBar(shownStep, reachable, [self](PassportStep step) {
        if (self) {
            QTimer::singleShot(0, self, [self, step] {
                if (self) {
                    self->goTo(step);
                }
            });
        }
    });
    QList<QWidget*> head{bar};
    if (loaded && shownStep != PassportStep::capture) {
        auto* line = new KitLabel(
            l10n::joinIsolated(l10n.localeCode(),
                               {l10n::words(_state.preset().displayName(l10n)), _state.preset().sizeLabel()},
                               QStringLiteral(" · ")),
            kit::smallStyle, 1, Qt::AlignCenter);
        line->setObjectName(QStringLiteral("passport-preset-line"));
        head << line;
    }

    ToolScaffoldOptions o;
    o.title = tool.title(l10n);
    o.tool = tool;
    o.children << columnBox(head, 6);
    bool photoCardPane = false;
    switch (shownStep) {
    case PassportStep::capture: o.children << captureStep(photoCardPane); break;
    case PassportStep::crop: o.children << cropStep(); break;
    case PassportStep::background: o.children << backgroundStep(); break;
    case PassportStep::save: o.children << saveStep(); break;
    }
    if (loaded) {
        o.previewIndex = shownStep == PassportStep::capture ? (photoCardPane ? 2 : 1) : 1;
    }
    o.primaryAction = loaded ? bottomBar() : nullptr;
    o.dismissedResult = dismissed;
    o.onBack = routeBack(this, QStringLiteral("PassportPhotoScreen.back"));
    auto* scaffold =
        new ToolScaffold(std::move(o), {services.jobs(), services.pdf(), services.storage()}, Route::of(this));
    scaffold->setProperty("passportStep", toString(shownStep));
    _frame.mount(scaffold);
}

} // namespace orvel
