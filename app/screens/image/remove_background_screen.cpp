#include "screens/image/remove_background_screen.h"

#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_runners.h"
#include "services/portrait/portrait_service.h"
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

    void setBytes(const QByteArray& bytes)
    {
        QImage image;
        image.loadFromData(bytes);
        _image = image;
        update();
    }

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
        p.drawImage(area, _image);
    }

    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
            update();
        }
    }

private:
    QImage _image;
};

QString percentOf(double value)
{
    return currentL10n()->jobPercent(int(std::lround(value * 100)));
}

} // namespace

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
    _openOnShow = file().has_value();
}

bool RemoveBackgroundScreen::foundNoPerson(const PersonMask& mask)
{
    qsizetype above = 0;
    for (const char byte : mask.confidence) {
        above += static_cast<unsigned char>(byte) > 128 ? 1 : 0;
    }
    return double(above) < 0.02 * double(mask.confidence.size());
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
    return _background ? l10n.imgRemoveSaveBackground() : l10n.imgRemoveSaveTransparent();
}

std::optional<QString> RemoveBackgroundScreen::subtitle(const AppLocalizations& l10n) const
{
    return l10n.imgRemoveDescription();
}

void RemoveBackgroundScreen::selectionChanged()
{
    // A preview still on its way is dropped.
    ++_previewCounter;
    _workingCopy.reset();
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
    QTimer::singleShot(0, this, [self, photo] {
        if (self && self->file() == photo && !self->_workingCopy && !self->busy()) {
            unawaited(self->open(photo), QStringLiteral("RemoveBackgroundScreen.open"));
        }
    });
}

QCoro::Task<void> RemoveBackgroundScreen::open(QString file)
{
    if (busy()) {
        co_return;
    }
    if (this->file() != file) {
        setFiles({file});
    } else {
        edited([this] { selectionChanged(); });
    }
    _openOnShow = false;
    rebuild();
    QPointer<RemoveBackgroundScreen> self(this);
    ImageService* images = services().images();
    PortraitService* portrait = services().portrait();
    QCoro::Task<bool> opening = runJob([self, images, portrait, file](JobContext job) {
        return openJob(self, images, portrait, file, std::move(job));
    });
    const bool completed = co_await std::move(opening);
    if (!completed && self && !self->_workingCopy) {
        self->busyState().setState([&] { self->_failed = true; });
        self->refreshOptions();
    }
}

JobTask<void> RemoveBackgroundScreen::openJob(QPointer<RemoveBackgroundScreen> self, ImageService* images,
                                              PortraitService* portrait, QString file, JobContext job)
{
    JobTask<ImageService::FileWithSize> preparing = images->preparePortrait(file, 2000, job);
    const ImageService::FileWithSize working = co_await std::move(preparing);
    JobTask<PortraitAnalysis> analysing = portrait->analyze(working.file);
    const PortraitAnalysis analysis = co_await std::move(analysing);
    JobPhrase notice;
    if (!analysis.mask) {
        notice = [](const AppLocalizations& l) { return l.imgRemoveUnavailable(); };
    } else if (foundNoPerson(*analysis.mask)) {
        notice = [](const AppLocalizations& l) { return l.imgRemoveNoPerson(); };
    }
    if (!self || self->file() != file) {
        co_return;
    }
    self->busyState().setState(
        [&] {
            self->_workingCopy = working.file;
            if (!notice) {
                self->_mask = analysis.mask;
                self->_quality = analysis.maskQuality();
            }
            self->_notice = notice;
        },
        job);
    self->refreshOptions();
    if (!notice) {
        JobTask<void> previewing = self->previewInJob(job);
        co_await std::move(previewing);
    }
}

JobTask<void> RemoveBackgroundScreen::previewInJob(JobContext job)
{
    if (!_workingCopy || !_mask) {
        co_return;
    }
    QPointer<RemoveBackgroundScreen> self(this);
    const int request = ++_previewCounter;
    ImageService* images = services().images();
    JobTask<QByteArray> cutting =
        images->cutout(*_workingCopy, *_mask, _background, _edgeSoftness, _haloTrim, 900, job);
    const QByteArray bytes = co_await std::move(cutting);
    if (self && self->_previewCounter == request) {
        self->busyState().setState([&] { self->_preview = bytes; }, job);
        self->refreshOptions();
        self->rebuild();
    }
}

QCoro::Task<void> RemoveBackgroundScreen::refreshPreview()
{
    if (!_workingCopy || !_mask) {
        co_return;
    }
    const int request = ++_previewCounter;
    QCoro::Task<void> running = previewTask(QPointer<RemoveBackgroundScreen>(this), services().images(), request,
                                            *_workingCopy, *_mask, _background, _edgeSoftness, _haloTrim);
    co_await std::move(running);
}

QCoro::Task<void> RemoveBackgroundScreen::previewTask(QPointer<RemoveBackgroundScreen> self, ImageService* images,
                                                      int request, QString working, PersonMask mask,
                                                      std::optional<quint32> background, double softness,
                                                      double halo)
{
    std::optional<QByteArray> bytes;
    try {
        JobTask<QByteArray> cutting = images->cutout(working, std::move(mask), background, softness, halo, 900);
        bytes = co_await std::move(cutting);
    } catch (...) {
        // A quiet refresh: the old preview stays.
        bytes.reset();
    }
    if (bytes && self && self->_previewCounter == request) {
        self->_preview = *bytes;
        self->refreshOptions();
        self->rebuild();
    }
}

void RemoveBackgroundScreen::setBackground(std::optional<quint32> colour)
{
    edited([this, colour] { _background = colour; });
    rebuild();
    unawaited(refreshPreview(), QStringLiteral("RemoveBackgroundScreen.preview"));
}

void RemoveBackgroundScreen::setEdgeSoftness(double value)
{
    edited([this, value] { _edgeSoftness = std::clamp(value, 0.0, 2.0); });
    unawaited(refreshPreview(), QStringLiteral("RemoveBackgroundScreen.preview"));
}

void RemoveBackgroundScreen::setHaloTrim(double value)
{
    edited([this, value] { _haloTrim = std::clamp(value, 0.0, 1.0); });
    unawaited(refreshPreview(), QStringLiteral("RemoveBackgroundScreen.preview"));
}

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
    if (!_sections) {
        return;
    }
    const AppLocalizations& l10n = texts();
    _progress->setVisible(busy() && !_workingCopy);
    _failedRow->setVisible(_failed);
    for (QWidget* child : _failedRow->findChildren<QWidget*>()) {
        if (auto* button = qobject_cast<KitButton*>(child)) {
            button->setEnabled(!busy());
        }
    }
    const QString shown = _notice ? _notice(l10n) : QString();
    if (shown != _shownNotice || (_noticeHolder->layout()->count() == 0) != shown.isEmpty()) {
        _shownNotice = shown;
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
        static_cast<CutoutPicture*>(_previewPicture.data())->setBytes(*_preview);
    }
    _backgroundGroup->setVisible(previewing);
    _edgeGroup->setVisible(previewing);
    for (int i = 0; i < _chips.size() && i < backgrounds().size(); ++i) {
        if (_chips[i]) {
            _chips[i]->setChecked(backgrounds()[i].colour == _background);
        }
    }
}

void RemoveBackgroundScreen::run()
{
    if (!file() || !_workingCopy || !_mask) {
        return;
    }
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
