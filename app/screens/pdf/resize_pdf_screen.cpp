/*
 * Lets the user pick a paper size or type one in millimetres, and gives the resize job that size
 * in points. Clicks and typing store their value inside edited(); a click on a chip also calls
 * refresh(), which brings the chips and the custom row in line with the size. A run goes through
 * askThenRun(), which validates, measures how far the pages would shrink and may ask, before it
 * starts the base class's sequence. The job takes its size from _captured, so capture() has to
 * come before operation().
 */
#include "screens/pdf/resize_pdf_screen.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/pdf/labeled_field.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf/single_pdf_runners.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/option_group.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {

namespace {

// Both ends are allowed; in points the range is about 36.9 to 5669.3.
constexpr double minMm = 13;
constexpr double maxMm = 2000;
// A biggest change below this keeps less than half of a page: ask first.
constexpr double strongShrink = 0.5;

// A millimetre text as a number within range, or none.
std::optional<double> millimetres(const QString& text)
{
    bool ok = false;
    const double value = QString(text.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    // Written as "not within the range" so that a NaN, for which both comparisons are false, is
    // refused as well.
    if (!ok || !(value >= minMm && value <= maxMm)) {
        return std::nullopt;
    }
    return value;
}

double points(double mm)
{
    // An inch is 25.4 mm or 72 points: 210 mm / 25.4 * 72 is about 595.28 points.
    return mm / 25.4 * 72.0;
}

LabeledField* decimalField(const QString& label, const QString& text)
{
    auto* row = new LabeledField(label, text);
    // The hint just suggests a keyboard and does not limit what can be typed or pasted, so
    // millimetres() still has to check the text.
    row->field()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return row;
}

} // namespace

ResizePdfScreen::ResizePdfScreen(ToolInput* input, QWidget* parent)
    : SinglePdfToolState(ToolId::resizePdf, &AppLocalizations::modelToolResizePdfTitle, input, parent)
{
}

QString ResizePdfScreen::sizeLabel(const AppLocalizations& l10n, PageSize size)
{
    switch (size) {
    case PageSize::a4:
        return QStringLiteral("A4");
    case PageSize::letter:
        return QStringLiteral("Letter");
    case PageSize::legal:
        return QStringLiteral("Legal");
    case PageSize::a3:
        return QStringLiteral("A3");
    case PageSize::a5:
        return QStringLiteral("A5");
    case PageSize::custom:
        break;
    }
    return l10n.pdfResizeCustom();
}

QSizeF ResizePdfScreen::pointsOf(PageSize size)
{
    // The sizes are upright, width before height, in the same unit as customPoints(): A4's 210 by
    // 297 mm are 595.28 by 841.89.
    switch (size) {
    case PageSize::a4:
        return {595.28, 841.89};
    case PageSize::letter:
        return {612, 792};
    case PageSize::legal:
        return {612, 1008};
    case PageSize::a3:
        return {841.89, 1190.55};
    case PageSize::a5:
        return {419.53, 595.28};
    case PageSize::custom:
        break;
    }
    return {};
}

QSizeF ResizePdfScreen::customPoints(const QString& widthMm, const QString& heightMm)
{
    const std::optional<double> width = millimetres(widthMm);
    const std::optional<double> height = millimetres(heightMm);
    // One bad field is enough to refuse the pair; the message is the same for either.
    if (!width || !height) {
        throw AppException(currentL10n()->pdfResizeInvalid(), false);
    }
    return {points(*width), points(*height)};
}

QSizeF ResizePdfScreen::target() const
{
    // The custom texts are parsed anew on each call, so this throws while one of them is invalid.
    // A named size ignores them, whatever they hold.
    return _size == PageSize::custom ? customPoints(_widthMm, _heightMm) : pointsOf(_size);
}

QPushButton* ResizePdfScreen::chipFor(PageSize size) const
{
    // The enum value serves as the index, which works because buildOptions() adds the chips in the
    // order of pageSizes and that matches the order of the enum. Change both together, or the
    // wrong chip is returned.
    const auto index = qsizetype(size);
    return index < _chips.size() ? _chips[index] : nullptr;
}

std::optional<QString> ResizePdfScreen::validate() const
{
    try {
        // The size itself is dropped here; what counts is whether target() throws, and the
        // exception's text becomes the message.
        target();
    } catch (const AppException& error) {
        return error.message();
    }
    return std::nullopt;
}

void ResizePdfScreen::capture()
{
    // Fixes the size for operation(). An invalid custom text would throw out of here, so
    // validate() has to have passed first.
    _captured = target();
}

QList<QWidget*> ResizePdfScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    auto* chips = new WrapRow(8, 8);
    // Pointers from an earlier build must go, since chipFor() finds a chip by its position in this
    // list.
    _chips.clear();
    for (PageSize size : pageSizes) {
        auto* chip = new QPushButton(kit::asWritten(sizeLabel(l10n, size)));
        chip->setObjectName(QStringLiteral("pageSizeChip"));
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, size] {
            edited([this, size] { _size = size; });
            // A click flips a checkable button by itself, so clicking the chosen chip would leave
            // it unchecked; refresh() checks it again.
            refresh();
        });
        chips->addWidget(chip);
        _chips << chip;
    }

    LabeledField* width = decimalField(l10n.imgPresetWidth(), _widthMm);
    LabeledField* height = decimalField(l10n.imgPresetHeight(), _heightMm);
    _widthField = width->field();
    _heightField = height->field();
    connect(_widthField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A text equal to the stored one is no edit, so it does not reach edited().
        if (text != _widthMm) {
            edited([this, text] { _widthMm = text; });
        }
    });
    connect(_heightField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != _heightMm) {
            edited([this, text] { _heightMm = text; });
        }
    });
    // Return moves from width to height and leaves the fields after height.
    connect(_widthField, &QLineEdit::returnPressed, this, [this] { _heightField->setFocus(); });
    connect(_heightField, &QLineEdit::returnPressed, this, [this] { _heightField->clearFocus(); });
    // The row is built whatever the size is and refresh() merely hides it, so both fields exist
    // even while a named size is chosen.
    _customRow = new QWidget;
    auto* fields = kit::row(_customRow, {}, 12);
    fields->addWidget(width, 1);
    fields->addWidget(height, 1);

    _keep = new QCheckBox(kit::asWritten(l10n.pdfResizeKeepOrientation()));
    // Set before the signal is connected, so that restoring the stored value does not count as an
    // edit.
    _keep->setChecked(_keepOrientation);
    connect(_keep, &QCheckBox::toggled, this, [this](bool on) { edited([this, on] { _keepOrientation = on; }); });
    auto* keepRow = new QWidget;
    auto* keepColumn = kit::column(keepRow, {0, 4, 0, 0}, 2);
    keepColumn->addWidget(_keep);
    keepColumn->addWidget(new KitLabel(l10n.pdfResizeKeepOrientationHint(), kit::smallStyle, 2));

    auto* controls = new QWidget;
    auto* column = kit::column(controls, {}, 12);
    column->addWidget(chips);
    column->addWidget(_customRow);
    column->addWidget(keepRow);
    // Comes after the row has been put in its layout: setVisible(true) on a widget without a
    // parent would open it as a window.
    refresh();
    return {new OptionGroup(l10n.pdfResizePageSize(), l10n.pdfResizePageSizeHint(), {controls})};
}

void ResizePdfScreen::refresh()
{
    for (PageSize size : pageSizes) {
        if (QPushButton* chip = chipFor(size)) {
            const bool chosen = size == _size;
            chip->setChecked(chosen);
            // The chosen chip is the filled one; the others keep the outline.
            chip->setProperty("orvelButton", chosen ? QStringLiteral("filled") : QString());
            // A style sheet rule that depends on a property is not applied again when the property
            // changes; unpolish and polish make the style look at the chip afresh.
            chip->style()->unpolish(chip);
            chip->style()->polish(chip);
        }
    }
    if (_customRow) {
        _customRow->setVisible(_size == PageSize::custom);
    }
}

std::function<void()> ResizePdfScreen::run()
{
    // The returned function is a plain one and cannot wait for a coroutine, so the task is left to
    // finish on its own.
    return [this] { unawaited(askThenRun(), QStringLiteral("ResizePdfScreen.run")); };
}

QCoro::Task<void> ResizePdfScreen::askThenRun()
{
    // The screen can be destroyed during any of the waits below; the pointer turns null then, and
    // is tested before the screen is used again.
    QPointer<ResizePdfScreen> self(this);
    if (validate()) {
        // The sequence shows the message and stops.
        QCoro::Task<void> refusing = runSequence();
        co_await std::move(refusing);
        co_return;
    }
    // Copied into the coroutine before the first wait, so the scale is worked out from these
    // values without touching the screen afterwards.
    const QSizeF size = target();
    const bool keep = _keepOrientation;
    // 1 means no shrinking, so without an input no question is asked and the sequence starts
    // directly.
    double scale = 1;
    if (const std::optional<QString> input = file()) {
        try {
            JobTask<PdfInspection> inspecting = AppScope::of(this).pdf()->inspect(*input);
            const PdfInspection inspection = co_await std::move(inspecting);
            scale = PdfService::resizeSmallestScale(inspection.pages, size.width(), size.height(), keep);
        } catch (...) {
            // An unreadable input asks nothing; its job says what is wrong.
            scale = 1;
        }
    }
    // A screen that was closed or hidden during the inspection neither asks nor runs.
    if (!self || !self->isVisible()) {
        co_return;
    }
    // A smallest scale of 0.42 asks with the number 42 in the message; exactly 0.5 asks nothing.
    if (scale < strongShrink) {
        const AppLocalizations& l10n = self->texts();
        ConfirmOptions options;
        options.message = l10n.pdfResizeShrinkMessage(int(std::lround(scale * 100)));
        options.confirmLabel = l10n.safetyContinueAnyway();
        QCoro::Task<bool> asking = confirm(self.data(), l10n.pdfResizeShrinkTitle(), options);
        const bool yes = co_await std::move(asking);
        // The answer may come after the screen has gone, so a yes alone is not enough to start.
        if (!yes || !self || !self->isVisible()) {
            co_return;
        }
    }
    QCoro::Task<void> running = self->runSequence();
    co_await std::move(running);
}

SinglePdfToolState::Operation ResizePdfScreen::operation(QString file, InputPasswords passwords)
{
    ResizePdfRequest request;
    request.input = std::move(file);
    request.passwords = std::move(passwords);
    request.size = _captured;
    request.keepOrientation = _keepOrientation;
    // The name is made into text now and travels in the request together with the other settings,
    // so later edits do not change a job already built.
    request.sizeName = sizeLabel(*currentL10n(), _size);
    PdfService* service = pdf();
    return [service, request](JobContext context) { return runResizePdf(service, request, std::move(context)); };
}

} // namespace orvel
