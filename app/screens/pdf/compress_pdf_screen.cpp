/*
 * Compresses one PDF, either at a chosen image quality or towards a size in kilobytes. The
 * controls write into the mode, quality and target members, and refresh shows or hides widgets to
 * match them. A run goes through askThenRun, which may put a question first, then the base class's
 * sequence; operation turns the members into a request, and takeResult records whether the job
 * stopped at the floor. That flag brings up a card whose button calls goSmaller, which repeats the
 * run with the floor lifted. The target must have been captured before a request is built.
 */
#include "screens/pdf/compress_pdf_screen.h"

#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/pdf/continue_anyway.h"
#include "screens/pdf/labeled_field.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf/single_pdf_runners.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/app_card.h"
#include "ui/kit/column_box.h"
#include "ui/kit/icon_label_button.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/notice.h"
#include "ui/kit/option_group.h"
#include "ui/kit/segment_track.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace orvel {

namespace {

// Derived from the request's byte limit, so the check on the typed kilobytes follows any change to
// it.
constexpr qint64 minimumTargetKb = CompressPdfRequest::minimumTargetBytes / 1024;
// Below this the confirm question comes first.
constexpr int lowQuality = 40;

// Halves round away from zero, so 39.5 becomes 40 and 39.4 becomes 39. The warning, the question
// and the request all use this, so they agree on what counts as low.
int rounded(double value)
{
    return int(std::lround(value));
}

} // namespace

CompressPdfScreen::CompressPdfScreen(ToolInput* input, QWidget* parent)
    : SinglePdfToolState(ToolId::compressPdf, &AppLocalizations::pdfCompressAction, input, parent)
{
    // The go-smaller card is hidden during a run, so its visibility has to be worked out again
    // whenever the busy state changes.
    connect(&busyState(), &BusyState::busyChanged, this, [this] { refresh(); });
}

QString CompressPdfScreen::qualityLabel(const AppLocalizations& l10n, double quality)
{
    // Tested from the highest limit down, so the order matters; the initial quality of 60 gives
    // "Balanced".
    if (quality >= 80) {
        return l10n.pdfCompressHigh();
    }
    if (quality >= 55) {
        return l10n.pdfCompressBalanced();
    }
    if (quality >= 35) {
        return l10n.pdfCompressSmall();
    }
    return l10n.pdfCompressSmallest();
}

qint64 CompressPdfScreen::targetKbValue(const QString& text)
{
    bool ok = false;
    // Spaces around the number are ignored: " 1000 " gives 1000, while "12.5" and an empty text
    // fail to parse and give 0. A negative number is returned as it is, and callers reject it by
    // comparing with the minimum.
    const qint64 value = text.trimmed().toLongLong(&ok);
    // Kilobytes beyond what a byte count can hold are no target either.
    if (!ok || value > std::numeric_limits<qint64>::max() / 1024) {
        return 0;
    }
    return value;
}

bool CompressPdfScreen::targetIsRisky(const std::optional<QString>& file, const QString& text)
{
    const qint64 kb = targetKbValue(text);
    // A target under the minimum gets no risk notice, because validate already refuses it with its
    // own message.
    if (!file || kb < minimumTargetKb) {
        return false;
    }
    const QFileInfo info(*file);
    if (!info.isFile()) {
        return false;
    }
    // For a file of 5,000,000 bytes the limit is 500,000: 400 KB is 409,600 bytes and risky, 500
    // KB is 512,000 and not.
    return double(kb) * 1024 < double(info.size()) / 10;
}

QString CompressPdfScreen::summaryOf(const SizeChange& change, bool toTarget, const AppLocalizations& l10n)
{
    return compressPdfSummary(change, toTarget, l10n);
}

bool CompressPdfScreen::offersGoingSmaller() const
{
    // isVisible is true only if the parents are shown too, so this stays false while the screen
    // itself is hidden. The card is null until buildOptions has run.
    return _floorCard && _floorCard->isVisible();
}

std::optional<QString> CompressPdfScreen::validate() const
{
    // Text that is no whole number counts as 0 and so fails here as well. The quality mode has
    // nothing to check.
    if (_mode == Mode::target && targetKbValue(_targetKb) < minimumTargetKb) {
        return texts().pdfCompressTargetInvalid();
    }
    return std::nullopt;
}

void CompressPdfScreen::capture()
{
    // Requests take the target from this copy and not from the field, so text typed later does not
    // reach a run until the next capture.
    _capturedKb = targetKbValue(_targetKb);
}

void CompressPdfScreen::clearResult()
{
    SinglePdfToolState::clearResult();
    _stoppedAtFloor = false;
    refresh();
}

QList<QWidget*> CompressPdfScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    const SegmentTrack::Entries modes{{int(Mode::quality), l10n.pdfCompressByQuality()},
                                      {int(Mode::target), l10n.pdfCompressToSize()}};
    _modeChoice = new ChoiceSegments(int(_mode), modes, [this](QVariant value) {
        const Mode mode = Mode(value.toInt());
        edited([this, mode] { _mode = mode; });
    });

    _slider = new LabeledSlider(
        qualityLabel(l10n, _quality), _quality, CompressPdfRequest::minQuality, CompressPdfRequest::maxQuality, 13,
        [this](double value) { edited([this, value] { _quality = value; }); },
        [](double value) -> std::optional<QString> { return currentL10n()->jobPercent(int(rounded(value))); });
    _lowWarning = new Notice(l10n.pdfCompressLowWarning(), true);
    _recommended = new Notice(l10n.pdfCompressRecommendedNote(), false);
    _qualityBox = columnBox({_slider, _lowWarning, _recommended}, 8);

    auto* target = new LabeledField(l10n.imgTargetSize(), _targetKb, l10n.pdfCompressKb());
    _targetField = target->field();
    // Only a hint for on-screen keyboards; other characters can still be typed or pasted, and
    // targetKbValue deals with them.
    _targetField->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(_targetField, &QLineEdit::textEdited, this,
            [this](const QString& text) { edited([this, text] { _targetKb = text; }); });
    _risk = new Notice(l10n.pdfCompressTargetRisk(), true);
    _targetBox = columnBox({target, _risk}, 8);

    auto* floorText = new KitLabel(l10n.pdfCompressStoppedAtFloor(), kit::bodyStyle, 3);
    auto* goSmallerButton = new IconLabelButton(kit::asWritten(l10n.safetyGoSmallerAnyway()));
    goSmallerButton->setObjectName(QStringLiteral("goSmaller"));
    goSmallerButton->setIcon(flowIcon(KitIcon::warning, kit::roles(this).warning));
    connect(goSmallerButton, &QPushButton::clicked, this,
            [this] { unawaited(goSmaller(), QStringLiteral("CompressPdfScreen.goSmaller")); });
    auto* cardBody = columnBox({floorText, goSmallerButton}, 8);
    _floorCard = new AppCard(cardBody);

    QList<QWidget*> options{
        new OptionGroup(l10n.pdfCompressTitle(), l10n.pdfCompressHint(), {_modeChoice, _qualityBox, _targetBox}),
        columnBox({_floorCard}, 8)};
    // Comes last because refresh touches all the controls made above, and it sets which of them
    // are visible at first.
    refresh();
    return options;
}

void CompressPdfScreen::refresh()
{
    // The base can clear results or turn busy before the options exist. The mode choice is the
    // first control made, so its absence stands for all of them.
    if (!_modeChoice) {
        return;
    }
    const AppLocalizations& l10n = texts();
    _modeChoice->setSelected(int(_mode));
    const bool byQuality = _mode == Mode::quality;
    _qualityBox->setVisible(byQuality);
    _targetBox->setVisible(!byQuality);
    const int q = rounded(_quality);
    _slider->setLabel(qualityLabel(l10n, _quality));
    _lowWarning->setVisible(q < lowQuality);
    _recommended->setVisible(q >= 55 && q <= 70);
    _risk->setVisible(!byQuality && targetIsRisky(file(), _targetKb));
    // If a result arrives while the screen is still busy the card stays hidden, and the
    // busyChanged connection shows it once the run is over.
    _floorCard->setVisible(_stoppedAtFloor && !busy());
}

std::function<void()> CompressPdfScreen::run()
{
    return [this] { unawaited(askThenRun(), QStringLiteral("CompressPdfScreen.run")); };
}

QCoro::Task<void> CompressPdfScreen::askThenRun()
{
    QPointer<CompressPdfScreen> self(this);
    const int q = rounded(_quality);
    // Only the quality mode asks: 39 brings the question, 40 does not. A no ends here, before
    // anything has started.
    if (_mode == Mode::quality && q < lowQuality) {
        const AppLocalizations& l10n = texts();
        QCoro::Task<bool> asking =
            continueAnyway(self.data(), l10n.pdfCompressLowConfirmTitle(), l10n.pdfCompressLowConfirmMessage(q), false);
        const bool goOn = co_await std::move(asking);
        if (!goOn) {
            co_return;
        }
    }
    QCoro::Task<void> running = self->runSequence();
    co_await std::move(running);
}

QCoro::Task<void> CompressPdfScreen::goSmaller()
{
    QPointer<CompressPdfScreen> self(this);
    const AppLocalizations& l10n = texts();
    QCoro::Task<bool> asking =
        continueAnyway(self.data(), l10n.safetyGoSmallerTitle(), l10n.pdfCompressGoSmallerMessage(), true);
    const bool goOn = co_await std::move(asking);
    if (!goOn) {
        co_return;
    }
    // The card's runs are target runs: they ask nothing and wait for the whole job.
    self->_allowBelowFloor = true;
    QCoro::Task<void> running = self->askThenRun();
    try {
        co_await std::move(running);
    } catch (...) {
        // The screen may have been destroyed during the wait, hence the check. The flag is cleared
        // after a failure as well as a success, so that the next ordinary run stops at the floor
        // again.
        if (self) {
            self->_allowBelowFloor = false;
        }
        throw;
    }
    if (self) {
        self->_allowBelowFloor = false;
    }
}

SinglePdfToolState::Operation CompressPdfScreen::operation(QString file, InputPasswords passwords)
{
    // The request is a snapshot: the returned function holds its own copy, so later changes to the
    // options do not affect the job.
    const CompressPdfRequest request = requestFor(file, passwords);
    // The floor card belongs to the last run's result.
    _stoppedAtFloor = false;
    PdfService* service = pdf();
    return [service, request](JobContext context) { return runCompressPdf(service, request, std::move(context)); };
}

CompressPdfRequest CompressPdfScreen::requestFor(QString file, InputPasswords passwords) const
{
    CompressPdfRequest request;
    request.input = std::move(file);
    request.passwords = std::move(passwords);
    request.toTarget = _mode == Mode::target;
    request.quality = CompressPdfRequest::clampedQuality(rounded(_quality));
    // The default target of 1000 becomes 1,024,000 bytes. targetKbValue's upper limit keeps this
    // product within a qint64 for large targets.
    request.targetBytes = _capturedKb * 1024;
    request.allowBelowFloor = _allowBelowFloor;
    return request;
}

void CompressPdfScreen::takeResult(const ToolResult& result)
{
    SinglePdfToolState::takeResult(result);
    // A result without a size change counts as not stopped, so the card stays away.
    _stoppedAtFloor = result.sizeChange && result.sizeChange->stoppedAtFloor;
    refresh();
}

} // namespace orvel
