/*
 * Edits one picture by collecting settings and showing them on a small decoded copy, while the
 * save sends the same settings and the file's path to the image service. Setters change fields
 * inside edited, and refreshOptions passes the fields on to the preview and the format picker.
 * Loading the preview, asking about a resize and saving are coroutines, so each checks after
 * waiting that the screen still exists and still has the same file. Pixel work for the preview is
 * cached and redone only when the picture or the colour matrix changes.
 */
#include "screens/image/image_editor_screen.h"

#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/run_on_worker.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/image/format_picker.h"
#include "screens/pdf/labeled_field.h"
#include "services/image/image_ops.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_runners.h"
#include "services/image/picture_reader.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/app_card.h"
#include "ui/kit/ascii_digits_formatter.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/look_change.h"
#include "ui/kit/option_group.h"
#include "ui/kit/round_icon_button.h"
#include "ui/theme/theme_scope.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel {

namespace {

// Continuous sliders: a thousand steps over the range.
constexpr int sliderSteps = 1000;
// ImageEditPreview::sizeHint repeats this height, so the two change together.
constexpr int previewHeight = 260;

// The display copy: the engine's size and pixel limits first (a bomb by
// header never reaches the decoder), then the first frame decoded upright at
// most width wide. A null image when it cannot be shown.
QImage decodePreview(QString file, int width)
{
    checkImageFileSize(file);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Reading stops one byte past the limit, so memory use stays bounded even if the file grows
    // after the size check.
    const QByteArray bytes = in.read(maxImageFileBytes + 1);
    const QImage image = decodePicture(bytes, PictureRequest::atMostWide(width));
    // This format keeps colour channels unmultiplied by alpha, which is the form applyMatrix works
    // on.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The first icon takes its colour from context, because the tile has no parent yet; later look
// changes use the tile's own place in the widget tree. The tile keeps onTap for its whole life, so
// a callback that uses the screen has to check that it still exists.
QToolButton* editTile(KitIcon icon, const QString& label, const QString& name, const QWidget* context,
                      std::function<void()> onTap)
{
    auto* tile = new QToolButton;
    tile->setObjectName(name);
    tile->setText(kit::asWritten(label));
    tile->setAccessibleName(label);
    tile->setIcon(flowIcon(icon, kit::roles(context).body, 22));
    tile->setIconSize(QSize(22, 22));
    tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tile->setMinimumHeight(60);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setStyleSheet(QStringLiteral("QToolButton { border-radius: 14px; padding: 6px; }"));
    QObject::connect(tile, &QToolButton::clicked, tile, [onTap] { onTap(); });
    // The tile outlives the screen's builds: its icon follows the theme itself.
    whenLookChanges(tile, [tile, icon] { tile->setIcon(flowIcon(icon, kit::roles(tile).body, 22)); });
    return tile;
}

} // namespace

// ---------------------------------------------------------------- preview

ImageEditPreview::ImageEditPreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("imageEditPreview"));
    setFixedHeight(previewHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Brightness, contrast and saturation of 1 give the identity matrix. The member's own default
    // is all zeros, which would draw each picture black until the first setView.
    _matrix = ImageEditorScreen::previewMatrix(1, 1, 1);
}

void ImageEditPreview::setPicture(QImage picture)
{
    _picture = std::move(picture);
    _stale = true;
    update();
}

void ImageEditPreview::setView(int quarterTurns, bool mirror, const ImageColourMatrix& matrix)
{
    // Only a new matrix makes the cached pixels stale. Turning and mirroring are done by the
    // painter's transform, so they cost a repaint and no pixel pass.
    if (matrix != _matrix) {
        _matrix = matrix;
        _stale = true;
    }
    _turns = quarterTurns;
    _mirror = mirror;
    update();
}

const QImage& ImageEditPreview::adjusted() const
{
    // Recolours on first use after a change, so several changes before the next paint cost one
    // pass. The cache is mutable because painting and shown() both reach it through const access.
    if (_stale) {
        _adjusted = ImageEditorScreen::applyMatrix(_picture, _matrix);
        _stale = false;
    }
    return _adjusted;
}

QImage ImageEditPreview::shown() const
{
    if (_picture.isNull()) {
        return {};
    }
    // The same product as the painter's: turned first, then mirrored, as the save does.
    QTransform t;
    t.scale(_mirror ? -1 : 1, 1);
    t.rotate(90.0 * _turns);
    return adjusted().transformed(t);
}

void ImageEditPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = rect();
    const OrvelColors& colors = OrvelThemeContext::colors(this);
    QPainterPath clip;
    clip.addRoundedRect(area, 12, 12);
    p.fillPath(clip, colors.surfaceMuted);
    if (_picture.isNull()) {
        return;
    }
    p.setClipPath(clip);
    // An odd number of quarter turns swaps the sides for fitting. A 900 x 600 copy turned once
    // needs 600 x 900; in an area of 520 x 260 the scale is min(520 / 600, 260 / 900), about
    // 0.289.
    const bool sideways = _turns % 2 == 1;
    const QSizeF turned = sideways ? QSizeF(_picture.height(), _picture.width()) : QSizeF(_picture.size());
    const double s = std::min(area.width() / turned.width(), area.height() / turned.height());
    // Uses the unturned sides, since the painter itself is rotated. In the example above this is
    // 260 x 173, which appears 173 wide and 260 high after the turn.
    const QSizeF drawn(_picture.width() * s, _picture.height() * s);
    // Qt applies the last call first: the picture is turned, then mirrored
    // left to right on screen, which is the order the save works in.
    p.translate(area.center());
    p.scale(_mirror ? -1 : 1, 1);
    p.rotate(90.0 * _turns);
    p.drawImage(QRectF(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height()), adjusted());
}

// ---------------------------------------------------------------- screen

ImageEditorScreen::ImageEditorScreen(ToolInput* input, QWidget* parent)
    : ImageToolState(ToolId::imageEditor, Picking::one, input, parent)
{
    // A virtual call made in the base constructor would not reach this class's selectionChanged,
    // so the preview of a file that is there from the start is loaded here. _format stays empty,
    // and format() derives it from the file.
    if (const std::optional<QString> picked = file()) {
        unawaited(loadPreview(*picked), QStringLiteral("ImageEditorScreen.loadPreview"));
    }
}

QString ImageEditorScreen::formatFor(const QString& file)
{
    const int dot = int(file.lastIndexOf(QLatin1Char('.')));
    const int slash = int(std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\'))));
    // The dot counts only after the last separator of either kind. "my.photos/cat" has its last
    // dot in the folder name, so the key is empty and the result is "jpg".
    const QString key = dot > slash ? normalizeImageFormat(file.mid(dot)) : QString();
    if (isImageOutputFormat(key) && key != QLatin1String("ico")) {
        return key;
    }
    return QStringLiteral("jpg");
}

// Folds three steps into one matrix: saturation mixes each channel with the luminance, contrast k
// scales the result and t shifts it. The three luminance weights add up to 1, so greys keep their
// value at any saturation, and s = 0 makes the three colour rows equal, which gives a grey
// picture.
ImageEditorScreen::ColourMatrix ImageEditorScreen::previewMatrix(double b, double k, double s)
{
    const double lr = 0.2126 * (1 - s);
    const double lg = 0.7152 * (1 - s);
    const double lb = 0.0722 * (1 - s);
    // Contrast pivots on 128 and brightness adds a share of 255. With b = 1.2, k = 1.5 and s = 1,
    // t is -64 + 51 = -13, so a grey of 128 becomes 192 - 13 = 179: moved by brightness alone.
    const double t = 128 * (1 - k) + 255 * (b - 1);
    return {k * (lr + s), k * lg,       k * lb,       0, t, //
            k * lr,       k * (lg + s), k * lb,       0, t, //
            k * lr,       k * lg,       k * (lb + s), 0, t, //
            0,            0,            0,            1, 0};
}

QImage ImageEditorScreen::applyMatrix(const QImage& image, const ColourMatrix& m)
{
    if (image.isNull()) {
        return image;
    }
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // Exact comparison is enough here, because untouched settings go through the same function
    // with the same arguments.
    if (m == previewMatrix(1, 1, 1)) {
        return out;
    }
    // Fixed-point rows: 16 fractional bits are far below one channel step.
    constexpr double one = 65536.0;
    int c[3][4];
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            c[row][col] = int(std::lround(m[row * 5 + col] * one));
        }
        // The extra 1 << 15 is one half in fixed point, so the later shift rounds to nearest
        // instead of down: 100.6 becomes 101. Within the sliders' ranges a sum stays near 800 at
        // most, about 52 million after scaling, which fits an int.
        c[row][3] = int(std::lround(m[row * 5 + 4] * one)) + (1 << 15);
    }
    const int w = out.width();
    for (int y = 0; y < out.height(); ++y) {
        // The non-const scanLine detaches the data first, so the caller's image is not changed
        // even when the conversion above shared its pixels.
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb px = line[x];
            const int r = qRed(px);
            const int g = qGreen(px);
            const int b = qBlue(px);
            // All three old channels are read before the pixel is written, since each new one
            // depends on them all. Saturation above 1 gives negative weights, so a sum can leave
            // the range at either end and has to be clamped.
            const int nr = std::clamp((c[0][0] * r + c[0][1] * g + c[0][2] * b + c[0][3]) >> 16, 0, 255);
            const int ng = std::clamp((c[1][0] * r + c[1][1] * g + c[1][2] * b + c[1][3]) >> 16, 0, 255);
            const int nb = std::clamp((c[2][0] * r + c[2][1] * g + c[2][2] * b + c[2][3]) >> 16, 0, 255);
            line[x] = qRgba(nr, ng, nb, qAlpha(px));
        }
    }
    return out;
}

QString ImageEditorScreen::percent(double value)
{
    return currentL10n()->jobPercent(int(roundHalfAway(value * 100)));
}

std::optional<int> ImageEditorScreen::sizeOf(const QString& text)
{
    bool ok = false;
    // Parsed in 64 bits so that a number too big for an int is seen and refused: "5000000000"
    // gives none. Empty text also gives none, while "0" is returned as 0.
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
        return std::nullopt;
    }
    return int(value);
}

std::optional<double> ImageEditorScreen::questionedRatio(const QString& width, const QString& height,
                                                         int pictureWidth, int pictureHeight)
{
    // Text that is empty or not a usable number becomes 0 and then counts as a side not set, as
    // does anything else below 1.
    const int w = sizeOf(width).value_or(0);
    const int h = sizeOf(height).value_or(0);
    if ((w < 1 && h < 1) || pictureWidth <= 0 || pictureHeight <= 0) {
        return std::nullopt;
    }
    QList<double> ratios;
    if (w >= 1) {
        ratios << double(w) / pictureWidth;
    }
    if (h >= 1) {
        ratios << double(h) / pictureHeight;
    }
    const double low = *std::min_element(ratios.begin(), ratios.end());
    const double high = *std::max_element(ratios.begin(), ratios.end());
    // For a 4000 x 3000 picture, a width of 800 gives 0.2 and is asked about. With a height of
    // 15000 as well the ratios are 0.2 and 5, and the shrink is reported. Exactly 0.25 and exactly
    // 4 pass without a question.
    if (low < 0.25) {
        return low;
    }
    if (high > 4) {
        return high;
    }
    return std::nullopt;
}

QString ImageEditorScreen::format() const
{
    // A stored format wins over the file's own; the fallback matters until selectionChanged or
    // setFormat has stored one.
    if (_format) {
        return *_format;
    }
    const std::optional<QString> picked = file();
    return picked ? formatFor(*picked) : QStringLiteral("jpg");
}

ImageToolState::SlotTexts ImageEditorScreen::slotTexts(const AppLocalizations& l10n) const
{
    return {l10n.imgChooseAnImage(), QString(), KitIcon::image};
}

QString ImageEditorScreen::actionLabel(const AppLocalizations& l10n) const
{
    return l10n.imgEditSave();
}

std::optional<int> ImageEditorScreen::previewSection() const
{
    // buildOptions returns the preview card as its first entry, hence 0.
    return file() ? std::optional<int>(0) : std::nullopt;
}

QList<QWidget*> ImageEditorScreen::appBarActions()
{
    if (!file()) {
        return {};
    }
    auto* button = new RoundIconButton(KitIcon::refresh, texts().imgEditReset(), [this] { reset(); });
    button->setObjectName(QStringLiteral("imageEditReset"));
    return {button};
}

void ImageEditorScreen::use(QString file)
{
    // A file handed over while the screen is not visible is ignored, and the current selection
    // stays.
    if (!isVisible()) {
        return;
    }
    setFiles({file});
}

void ImageEditorScreen::selectionChanged()
{
    const std::optional<QString> picked = file();
    // A new selection drops the format chosen for the previous one. Turns, colours, sizes and
    // quality are left as they are.
    _format = picked ? formatFor(*picked) : QStringLiteral("jpg");
    // Picking the file whose copy is already held skips the decoding. For another file the old
    // picture is cleared first, so it is not shown under the new selection while the worker runs.
    if (picked && *picked != _pictureOf) {
        _picture = QImage();
        _pictureOf.clear();
        if (_preview) {
            _preview->setPicture(QImage());
        }
        unawaited(loadPreview(*picked), QStringLiteral("ImageEditorScreen.loadPreview"));
    }
}

QCoro::Task<void> ImageEditorScreen::loadPreview(QString file)
{
    // The screen can be destroyed while the worker decodes, so members are reached only through
    // this guard after the wait. The path is taken by value for the same reason: the coroutine's
    // frame keeps its own copy.
    QPointer<ImageEditorScreen> self(this);
    QImage picture;
    try {
        QCoro::Task<QImage> decoding = runOnWorker(nullptr, &decodePreview, file, int(previewWidth));
        picture = co_await std::move(decoding);
    } catch (...) {
        // The engine's own message comes with the save; the preview stays empty.
    }
    // Drops a late result. If A is picked and then B, A's decoding may end while B is selected,
    // and its picture must not replace B's.
    if (!self || self->file() != file) {
        co_return;
    }
    self->_picture = picture;
    // Recorded after a failed decoding too, with a null picture, so _pictureOf means that loading
    // has finished and not that there is something to show.
    self->_pictureOf = file;
    // Without a preview widget the stored picture is enough, because buildOptions passes it to the
    // next one.
    if (self->_preview) {
        self->_preview->setPicture(picture);
    }
}

void ImageEditorScreen::rotate()
{
    // Wraps from 3 back to 0, so _turns stays within 0 to 3 and hasUnsavedWork sees four turns as
    // no change.
    edited([this] { _turns = (_turns + 1) % 4; });
}

void ImageEditorScreen::flip()
{
    edited([this] { _mirror = !_mirror; });
}

void ImageEditorScreen::reset()
{
    // One edited call covers the whole reset. Format, quality and the proportions switch keep
    // their values; hasUnsavedWork does not count those either.
    edited([this] {
        _turns = 0;
        _mirror = false;
        _brightness = 1.0;
        _contrast = 1.0;
        _saturation = 1.0;
        _width.clear();
        _height.clear();
    });
    // The sliders and fields show the reset values.
    remakeOptions();
}

void ImageEditorScreen::setBrightness(double value)
{
    edited([this, value] { _brightness = value; });
}

void ImageEditorScreen::setContrast(double value)
{
    edited([this, value] { _contrast = value; });
}

void ImageEditorScreen::setSaturation(double value)
{
    edited([this, value] { _saturation = value; });
}

void ImageEditorScreen::setFormat(const QString& format)
{
    edited([this, &format] { _format = format; });
}

void ImageEditorScreen::setQuality(int quality)
{
    edited([this, quality] { _quality = quality; });
}

QList<QWidget*> ImageEditorScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    // The callbacks below hold this guard instead of a bare pointer, so one that fires after the
    // screen is gone does nothing.
    QPointer<ImageEditorScreen> self(this);

    _preview = new ImageEditPreview;
    // A rebuild reuses the copy already decoded, so remakeOptions does not read the file again.
    _preview->setPicture(_picture);
    auto* tiles = new QWidget;
    auto* tileRow = kit::row(tiles, {}, 8);
    tileRow->addWidget(editTile(KitIcon::refresh, l10n.imgEditRotate(), QStringLiteral("imageEditRotate"), this,
                                [self] { if (self) self->rotate(); }));
    tileRow->addWidget(editTile(KitIcon::swap, l10n.imgEditFlip(), QStringLiteral("imageEditFlip"), this,
                                [self] { if (self) self->flip(); }));
    tileRow->addWidget(editTile(KitIcon::image, l10n.imgEditChange(), QStringLiteral("imageEditChange"), this, [self] {
        if (self) {
            unawaited(self->pick(), QStringLiteral("ImageEditorScreen.pick"));
        }
    }));
    auto* previewColumn = new QWidget;
    auto* previewLayout = kit::column(previewColumn, {}, 10);
    previewLayout->addWidget(_preview);
    previewLayout->addWidget(tiles);
    auto* previewCard = new AppCard(previewColumn);

    // The range is split into sliderSteps parts: 0.001 a step for brightness and contrast (0.5 to
    // 1.5), 0.002 for saturation (0 to 2).
    auto slider = [](const QString& label, double value, double min, double max, std::function<void(double)> onChange) {
        return new LabeledSlider(label, value, min, max, sliderSteps, std::move(onChange),
                                 [](double v) -> std::optional<QString> { return percent(v); });
    };
    _brightnessSlider = slider(l10n.imgBrightness(), _brightness, 0.5, 1.5, [self](double v) {
        if (self) self->setBrightness(v);
    });
    _brightnessSlider->setObjectName(QStringLiteral("imageEditBrightness"));
    _contrastSlider = slider(l10n.imgContrast(), _contrast, 0.5, 1.5, [self](double v) {
        if (self) self->setContrast(v);
    });
    _contrastSlider->setObjectName(QStringLiteral("imageEditContrast"));
    _saturationSlider = slider(l10n.imgEditSaturation(), _saturation, 0, 2, [self](double v) {
        if (self) self->setSaturation(v);
    });
    _saturationSlider->setObjectName(QStringLiteral("imageEditSaturation"));

    // The pointer to member lets one builder serve both _width and _height. The field gets its
    // text before the signal is connected, so building it does not count as an edit.
    auto sizeField = [this](const QString& label, const QString& text, const QString& name, QString ImageEditorScreen::*member) {
        auto* field = new LabeledField(label, text, QStringLiteral("px"));
        QLineEdit* edit = field->field();
        edit->setObjectName(name);
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
        AsciiDigitsFormatter::install(edit);
        connect(edit, &QLineEdit::textChanged, this, [this, member](const QString& value) {
            // Text equal to the stored value is not passed on, so it does not count as an edit.
            if (value != this->*member) {
                edited([this, member, &value] { this->*member = value; });
            }
        });
        return field;
    };
    LabeledField* width = sizeField(l10n.imgEditWidth(), _width, QStringLiteral("imageEditWidth"), &ImageEditorScreen::_width);
    LabeledField* height =
        sizeField(l10n.imgEditHeight(), _height, QStringLiteral("imageEditHeight"), &ImageEditorScreen::_height);
    _widthField = width->field();
    _heightField = height->field();
    auto* fields = new QWidget;
    auto* fieldRow = kit::row(fields, {}, 12);
    fieldRow->addWidget(width, 1);
    fieldRow->addWidget(height, 1);
    _keepBox = new QCheckBox(kit::asWritten(l10n.imgEditKeepProportions()));
    _keepBox->setObjectName(QStringLiteral("imageEditKeep"));
    // Set before the connection is made, so restoring the stored state does not run edited.
    _keepBox->setChecked(_keep);
    connect(_keepBox, &QCheckBox::toggled, this, [this](bool on) { edited([this, on] { _keep = on; }); });

    _picker = new FormatPicker(
        format(), _quality, [self](QString key) { if (self) self->setFormat(key); },
        [self](int quality) { if (self) self->setQuality(quality); }, this);

    QList<QWidget*> options{
        previewCard,
        new OptionGroup(l10n.imgEditAdjust(), QString(), {_brightnessSlider, _contrastSlider, _saturationSlider}),
        new OptionGroup(l10n.imgResize(), l10n.imgEditKeepSize(), {fields, _keepBox}),
        new OptionGroup(l10n.imgEditSaveAs(), QString(), {_picker}),
    };
    // The new preview starts unturned with the identity matrix, so the current settings have to be
    // pushed to it before it is shown.
    refreshOptions();
    return options;
}

void ImageEditorScreen::refreshOptions()
{
    // Both widgets can be null, as edits may arrive before the options are built or after they are
    // destroyed.
    if (_preview) {
        _preview->setView(_turns, _mirror, previewMatrix(_brightness, _contrast, _saturation));
    }
    if (_picker) {
        _picker->setValues(format(), _quality);
    }
}

void ImageEditorScreen::run()
{
    unawaited(save(), QStringLiteral("ImageEditorScreen.save"));
}

QCoro::Task<bool> ImageEditorScreen::confirmResize(QString file)
{
    const int w = sizeOf(_width).value_or(0);
    const int h = sizeOf(_height).value_or(0);
    // Without a usable size there is nothing to ask, and the picture's size is not read at all.
    if (w < 1 && h < 1) {
        co_return true;
    }
    QPointer<ImageEditorScreen> self(this);
    ImageSize size;
    try {
        JobTask<ImageSize> reading = services().images()->size(file);
        size = co_await std::move(reading);
    } catch (...) {
        // A size that cannot be read asks nothing; the save says what is wrong.
        co_return true;
    }
    // True does not force a save here: save() makes its own check of the screen after this returns
    // and stops there.
    if (!self || !self->isVisible()) {
        co_return true;
    }
    // The fields are read again, because their text may have changed while the size was being
    // read.
    const std::optional<double> ratio = questionedRatio(self->_width, self->_height, size.width, size.height);
    if (!ratio) {
        co_return true;
    }
    const AppLocalizations& l10n = self->texts();
    // A ratio of 0.2 is shown as 20 and one of 5 as 500. Only ratios below 0.25 or above 4 get
    // this far, so comparing with 1 is enough to choose the message.
    const int shown = int(roundHalfAway(*ratio * 100));
    ConfirmOptions options;
    options.message = *ratio < 1 ? l10n.imgResizeShrinkMessage(shown) : l10n.imgResizeGrowMessage(shown);
    options.confirmLabel = l10n.safetyContinueAnyway();
    QCoro::Task<bool> asking = confirm(self.data(), l10n.imgResizeBigChangeTitle(), options);
    auto result = co_await std::move(asking);
    co_return result;
}

bool ImageEditorScreen::hasUnsavedWork() const
{
    const bool changed = _turns != 0 || _mirror || _brightness != 1.0 || _contrast != 1.0 || _saturation != 1.0
        || !_width.isEmpty() || !_height.isEmpty();
    // Edits count as unsaved only while a file is picked and no output is there.
    return changed && file().has_value() && outputs().isEmpty();
}

QCoro::Task<bool> ImageEditorScreen::confirmLeave()
{
    return confirmDiscardWork(this);
}

void ImageEditorScreen::saveEdits()
{
    // A save request that comes while a job is running is dropped, not queued.
    if (!busy()) {
        run();
    }
}

QCoro::Task<void> ImageEditorScreen::save()
{
    const std::optional<QString> picked = file();
    if (!picked) {
        co_return;
    }
    QPointer<ImageEditorScreen> self(this);
    QCoro::Task<bool> asking = confirmResize(*picked);
    const bool go = co_await std::move(asking);
    // The question can stay open for a while. The save goes on only if the answer was yes and the
    // screen still exists, is visible and has the file the question was about.
    if (!go || !self || !self->isVisible() || self->file() != picked) {
        co_return;
    }
    // Filled after the question, so it carries the settings as they are now. The full picture is
    // named by its path; the preview's pixels are not part of the request.
    EditImageRequest request;
    request.input = *picked;
    // An empty field gives none here, which leaves that side unset in the request.
    request.width = sizeOf(self->_width);
    request.height = sizeOf(self->_height);
    request.keepAspect = self->_keep;
    request.quarterTurns = self->_turns;
    request.flipHorizontal = self->_mirror;
    request.brightness = self->_brightness;
    request.contrast = self->_contrast;
    request.saturation = self->_saturation;
    request.format = self->format();
    request.quality = self->_quality;
    ImageService* images = self->services().images();
    // Captures the service pointer and a copy of the request but not the screen, so the job does
    // not depend on the screen's fields and later edits do not alter it.
    const Operation operation = [images, request](JobContext context) {
        return runEditImage(images, request, std::move(context));
    };
    QCoro::Task<bool> running = self->runTool(operation);
    co_await std::move(running);
}

} // namespace orvel
