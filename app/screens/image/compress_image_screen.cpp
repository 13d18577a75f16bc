/*
 * Compresses one image towards a target in kilobytes, warns when the target looks hard to reach,
 * and offers a second run below the floor. The field and the preset chips both write the target
 * text through setTarget(), and refreshOptions() derives the chips, the risk notice and the floor
 * card from the fields. The picture's size is read separately and serves only the risk notice.
 * compress() starts the job, takeResult() notes whether it stopped at the floor, and goSmaller()
 * asks before calling compress() again with lower floors allowed.
 */
#include "screens/image/compress_image_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/pdf/continue_anyway.h"
#include "screens/pdf/labeled_field.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_runners.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/flow_icons.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/app_card.h"
#include "ui/kit/ascii_digits_formatter.h"
#include "ui/kit/column_box.h"
#include "ui/kit/icon_label_button.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/notice.h"
#include "ui/kit/option_group.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <limits>
#include <utility>

namespace orvel {

namespace {

constexpr int minimumKb = int(CompressImageRequest::minimumTargetBytes / 1024);

} // namespace

CompressImageScreen::CompressImageScreen(ToolInput* input, QWidget* parent)
    : ImageToolState(ToolId::compressImage, Picking::one, input, parent)
{
    // A handed-over image's size is read once the screen is in its window.
    _readOnShow = file().has_value();
}

void CompressImageScreen::showEvent(QShowEvent* event)
{
    ImageToolState::showEvent(event);
    // Cleared as it is read, so showing the screen again does not read the size a second time.
    if (std::exchange(_readOnShow, false)) {
        unawaited(readSize(), QStringLiteral("CompressImageScreen.readSize"));
    }
}

// Zero stands for no usable target, which covers empty text, letters and negative numbers.
// 3000000000 parses as a qint64 but does not fit an int, so it gives 0 too.
int CompressImageScreen::kbOf(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Kilobytes beyond what a byte count holds are no target either.
    if (!ok || value < 0 || value > std::numeric_limits<int>::max()) {
        return 0;
    }
    return int(value);
}

bool CompressImageScreen::targetIsRisky(std::optional<ImageSize> size, int kb)
{
    // Without a size there is nothing to judge by, and a target under the minimum gets its own
    // message from compress().
    if (!size || kb < minimumKb) {
        return false;
    }
    const double w = size->width;
    const double h = size->height;
    const double longSide = std::max(w, h);
    // Only shrinks, never enlarges. For 4000 x 3000 the factor is 0.25, which leaves 1000 x 750
    // pixels and a limit of 112500 bytes: 100 KB (102400) is risky, 200 KB (204800) is not.
    const double d = longSide <= 1000 ? 1.0 : 1000 / longSide;
    return double(kb) * 1024 < 0.15 * w * h * d * d;
}

QString CompressImageScreen::presetLabel(const AppLocalizations& l10n, int kb)
{
    // The division drops any remainder, so a preset above 1000 reads correctly only as a whole
    // multiple of 1000.
    QString label = kb < 1000 ? QString::number(kb) + QStringLiteral(" KB") : QString::number(kb / 1000) + QStringLiteral(" MB");
    if (kb == 500) {
        label += QStringLiteral(" · ") + l10n.imgCompressRecommended();
    }
    return label;
}

QString CompressImageScreen::noteOf(const SizeChange& change, int kb, const AppLocalizations& l10n)
{
    // Widened before multiplying, because an int would overflow from 2097152 KB on.
    return compressImageSummary(change, qint64(kb) * 1024, l10n);
}

ImageToolState::SlotTexts CompressImageScreen::slotTexts(const AppLocalizations& l10n) const
{
    return {l10n.imgChooseAnImage(), QString(), KitIcon::image};
}

QString CompressImageScreen::actionLabel(const AppLocalizations& l10n) const
{
    return l10n.pdfCompressAction();
}

std::optional<QString> CompressImageScreen::subtitle(const AppLocalizations& l10n) const
{
    return l10n.imgCompressDescription();
}

QPushButton* CompressImageScreen::presetChip(int kb) const
{
    // Chips stand in the order of presetsKb, so the index fits both lists. An unknown preset, or a
    // call before the chips are built, gives null.
    const int index = int(presetsKb.indexOf(kb));
    return index >= 0 ? _chips.value(index) : nullptr;
}

bool CompressImageScreen::showsRisk() const
{
    // isHidden() reports the notice's own state; isVisible() would also be false whenever the
    // window is not on screen.
    return _risk && !_risk->isHidden();
}

bool CompressImageScreen::offersGoingSmaller() const
{
    return _floorCard && !_floorCard->isHidden();
}

void CompressImageScreen::setTarget(const QString& text)
{
    edited([this, &text] { _target = text; });
}

QList<QWidget*> CompressImageScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    auto* target = new LabeledField(l10n.imgMaxSize(), _target, QStringLiteral("KB"));
    _field = target->field();
    _field->setObjectName(QStringLiteral("compressTarget"));
    _field->setInputMethodHints(Qt::ImhDigitsOnly);
    AsciiDigitsFormatter::install(_field);
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The signal also fires when code sets the text; the comparison keeps that from counting
        // as another edit.
        if (text != _target) {
            setTarget(text);
        }
    });

    auto* chips = new WrapRow(8, 8);
    // The list holds plain pointers, so those of an earlier build are dropped before the new chips
    // go in.
    _chips.clear();
    for (const int kb : presetsKb) {
        auto* chip = new QPushButton(kit::asWritten(presetLabel(l10n, kb)));
        chip->setObjectName(QStringLiteral("compressPreset"));
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, kb] {
            const QString digits = QString::number(kb);
            // The target is set before the field, so the field's signal finds equal text and stops
            // there.
            setTarget(digits);
            if (_field && _field->text() != digits) {
                _field->setText(digits);
            }
        });
        chips->addWidget(chip);
        _chips << chip;
    }
    _risk = new Notice(l10n.imgCompressRisk(), true);

    _floorText = new KitLabel(QString(), kit::bodyStyle, 4);
    auto* goSmallerButton = new IconLabelButton(kit::asWritten(l10n.safetyGoSmallerAnyway()));
    goSmallerButton->setObjectName(QStringLiteral("goSmaller"));
    goSmallerButton->setIcon(flowIcon(KitIcon::warning, kit::roles(this).warning));
    connect(goSmallerButton, &QPushButton::clicked, this,
            [this] { unawaited(goSmaller(), QStringLiteral("CompressImageScreen.goSmaller")); });
    _floorCard = new AppCard(columnBox({_floorText, goSmallerButton}, 10));

    QList<QWidget*> options{new OptionGroup(l10n.imgTargetSize(), QString(), {target, chips, _risk}),
                            columnBox({_floorCard}, 10)};
    // Comes last because refreshOptions() tests only _field and then uses the notice, the card and
    // its text unchecked.
    refreshOptions();
    return options;
}

void CompressImageScreen::refreshOptions()
{
    if (!_field) {
        return;
    }
    for (int i = 0; i < _chips.size(); ++i) {
        QPushButton* chip = _chips[i];
        // Compared as text, not as a number: "0500" is a target of 500 KB but marks no chip.
        const bool chosen = _target == QString::number(presetsKb[i]);
        chip->setChecked(chosen);
        chip->setProperty("orvelButton", chosen ? QStringLiteral("filled") : QString());
        // Qt does not restyle a widget when a dynamic property changes; removing and applying the
        // style again makes the new value count.
        chip->style()->unpolish(chip);
        chip->style()->polish(chip);
    }
    _risk->setHidden(!targetIsRisky(_size, kbOf(_target)));
    _floorText->setText(texts().imgCompressStoppedAtFloor(kbOf(_target)));
    // The offer needs a finished run that stopped at the floor and still has its output on the
    // screen.
    _floorCard->setHidden(!(_stoppedAtFloor && !busy() && !outputs().isEmpty()));
}

void CompressImageScreen::selectionChanged()
{
    // The old size belongs to the previous picture and must not be used to judge the new one; it
    // stays empty if reading fails.
    _size.reset();
    unawaited(readSize(), QStringLiteral("CompressImageScreen.readSize"));
}

void CompressImageScreen::clearResult()
{
    // Reset before the base class clears its part, and the refresh at the end then hides the floor
    // card.
    _stoppedAtFloor = false;
    ImageToolState::clearResult();
    refreshOptions();
}

QCoro::Task<void> CompressImageScreen::readSize()
{
    const std::optional<QString> picked = file();
    if (!picked) {
        co_return;
    }
    QPointer<CompressImageScreen> self(this);
    ImageService* images = services().images();
    ImageSize size;
    try {
        JobTask<ImageSize> reading = images->size(*picked);
        size = co_await std::move(reading);
    } catch (...) {
        // An unreadable size only hides the risk notice.
        co_return;
    }
    // The selection may have changed during the wait, and a size read for an earlier picture is
    // dropped.
    if (self && self->file() == picked) {
        self->_size = size;
        self->refreshOptions();
    }
}

void CompressImageScreen::run()
{
    unawaited(compress(false), QStringLiteral("CompressImageScreen.run"));
}

QCoro::Task<void> CompressImageScreen::compress(bool belowFloor)
{
    CompressImageRequest request;
    request.targetBytes = qint64(kbOf(_target)) * 1024;
    request.allowBelowFloor = belowFloor;
    // Checked before the file, so an unusable target is reported even when no image is chosen.
    if (request.targetTooSmall()) {
        showSnack(this, texts().imgCompressMin());
        co_return;
    }
    const std::optional<QString> picked = file();
    if (!picked) {
        co_return;
    }
    request.input = *picked;
    ImageService* images = services().images();
    QCoro::Task<bool> running = runTool(
        [images, request](JobContext context) { return runCompressImage(images, request, std::move(context)); });
    // Nothing after this wait touches the screen, so no guard is needed here.
    co_await std::move(running);
}

void CompressImageScreen::takeResult(const ToolResult& result, std::optional<QString> zipName)
{
    // Set before the base class takes the result, so a refresh started from there already sees it.
    // A result without a size change counts as not stopped.
    _stoppedAtFloor = result.sizeChange && result.sizeChange->stoppedAtFloor;
    ImageToolState::takeResult(result, std::move(zipName));
}

// The target is read again by compress() after the answer. Only this path passes true, so the next
// ordinary run keeps to the normal floor.
QCoro::Task<void> CompressImageScreen::goSmaller()
{
    QPointer<CompressImageScreen> self(this);
    const AppLocalizations& l10n = texts();
    QCoro::Task<bool> asking =
        continueAnyway(self.data(), l10n.safetyGoSmallerTitle(), l10n.imgCompressGoSmallerMessage(), true);
    const bool goOn = co_await std::move(asking);
    if (!goOn) {
        co_return;
    }
    QCoro::Task<void> running = self->compress(true);
    co_await std::move(running);
}

} // namespace orvel
