/*
 * Turns one receipt photo into an editable form, and the form into a workbook or plain text. The
 * six ScanText objects made in the constructor hold the values between builds, while sections()
 * puts new field widgets around them. read() fills the texts and sets the status, which decides
 * what notices appear and whether the form does; receipt() parses the texts back for saving and
 * copying. An edit goes through fieldEdited(), which either rebuilds the frame to drop a saved
 * workbook or only refreshes the amount errors.
 */
#include "screens/ocr/receipt_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "screens/ocr/scan_widgets.h"
#include "services/platform/picker_service.h"
#include "services/scan/scan_export_service.h"
#include "services/scan/scan_tool_runners.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/notice.h"
#include "ui/kit/primary_button.h"

namespace orvel {

namespace {

using ReceiptField = ReceiptScreen::Field;

// One row of the form: the value it edits, the name given to its ScanText and its height in lines.
// A height above 1 also switches on the flag that the constructor passes to ScanText.
struct ReceiptShape {
    ReceiptField field;
    const char* key;
    int lines;
};

// The form's rows: value keys name the editors.
constexpr ReceiptShape receiptShapes[] = {
    {ReceiptField::merchant, "receipt-merchant", 1}, {ReceiptField::date, "receipt-date", 1},
    {ReceiptField::currency, "receipt-currency", 1}, {ReceiptField::items, "receipt-items", 5},
    {ReceiptField::tax, "receipt-tax", 1},           {ReceiptField::total, "receipt-total", 1},
};

QString receiptLabelOf(ReceiptField field, const AppLocalizations& l10n)
{
    switch (field) {
    case ReceiptField::merchant: return l10n.scanFieldMerchant();
    case ReceiptField::date: return l10n.tplFieldDate();
    case ReceiptField::currency: return l10n.tplFieldCurrency();
    case ReceiptField::items: return l10n.tplSecItems();
    case ReceiptField::tax: return l10n.scanFieldTax();
    case ReceiptField::total: return l10n.tplTotal();
    }
    // Reached only with a value outside the enum. The switch has no default, so a compiler can
    // warn when a new field gets no label.
    return {};
}

bool isAmount(ReceiptField field)
{
    return field == ReceiptField::tax || field == ReceiptField::total;
}

} // namespace

// Without an input, or when it hands over no image, the screen starts with no photo and waits for
// use().
ReceiptScreen::ReceiptScreen(ToolInput* input, QWidget* parent)
    : ScanToolScreen(ToolId::receiptScan, parent), _photo(input ? input->take(FileKind::image) : std::nullopt)
{
    setObjectName(QStringLiteral("ReceiptScreen"));
    for (const ReceiptShape& shape : receiptShapes) {
        // The enum value is the index, so Field must count from 0 without gaps and fieldCount must
        // match it. A Field without a row in receiptShapes would leave a null here, which
        // receipt() and fill() would dereference.
        _texts.at(std::size_t(shape.field)) = new ScanText(this, shape.lines > 1, QString::fromLatin1(shape.key));
    }
}

// Null for the fields that are not amounts as well.
ScanField* ReceiptScreen::amountField(Field field) const
{
    return field == Field::tax ? _taxField.data() : field == Field::total ? _totalField.data() : nullptr;
}

// An amount that cannot be parsed ends up without a value, just like an empty one. The difference
// is lost here, so a caller that cares must ask hasBadAmount() first, as saveXlsx() does.
Receipt ReceiptScreen::receipt() const
{
    Receipt receipt;
    receipt.merchant = text(Field::merchant)->text().trimmed();
    receipt.date = text(Field::date)->text().trimmed();
    receipt.currency = text(Field::currency)->text().trimmed();
    receipt.items = parseItemLines(text(Field::items)->text());
    const QString tax = text(Field::tax)->text().trimmed();
    const QString total = text(Field::total)->text().trimmed();
    receipt.tax = tax.isEmpty() ? std::nullopt : parseAmount(tax);
    receipt.total = total.isEmpty() ? std::nullopt : parseAmount(total);
    return receipt;
}

bool ReceiptScreen::bad(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Blank text passes, since a receipt may carry no tax or total.
    return !trimmed.isEmpty() && !parseAmount(trimmed);
}

bool ReceiptScreen::hasBadAmount() const
{
    return bad(text(Field::tax)->text()) || bad(text(Field::total)->text());
}

ReceiptLabels ReceiptScreen::labels(const AppLocalizations& l10n)
{
    ReceiptLabels labels;
    labels.sheet = l10n.scanReceiptSheet();
    labels.merchant = l10n.scanFieldMerchant();
    labels.date = l10n.tplFieldDate();
    labels.item = l10n.tplItemDescription();
    labels.quantity = l10n.tplItemQty();
    labels.price = l10n.tplItemPrice();
    labels.tax = l10n.scanFieldTax();
    labels.total = l10n.tplTotal();
    return labels;
}

// receipt() parses this text back with parseItemLines(), so a change of the line format has to be
// made on both sides.
QString ReceiptScreen::itemsText(const QList<ReceiptItem>& items)
{
    QStringList lines;
    for (const ReceiptItem& item : items) {
        // Quantities below 2 are left out. Three of Milk with a price become "3 x Milk" followed
        // by the formatted price; one Milk without a price is just "Milk".
        QString line = item.quantity >= 2 ? QString::number(item.quantity) + QStringLiteral(" x ") : QString();
        line += item.name;
        if (item.price) {
            line += QLatin1Char(' ') + formatAmount(*item.price);
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// Forgets the path only; the workbook stays on disk.
void ReceiptScreen::clearResult()
{
    _saved.reset();
}

// Overwrites all six texts, with empty ones where the receipt has no value, so nothing of an
// earlier reading or of the user's typing is mixed into the new receipt.
void ReceiptScreen::fill(const Receipt& receipt)
{
    text(Field::merchant)->setText(receipt.merchant);
    text(Field::date)->setText(receipt.date);
    text(Field::currency)->setText(receipt.currency);
    text(Field::items)->setText(itemsText(receipt.items));
    text(Field::tax)->setText(receipt.tax ? formatAmount(*receipt.tax) : QString());
    text(Field::total)->setText(receipt.total ? formatAmount(*receipt.total) : QString());
}

void ReceiptScreen::fieldEdited()
{
    // Read before the edit is announced, because once clearResult() has run nothing tells that a
    // workbook was on show.
    const bool shown = _saved.has_value();
    _busy.edited();
    // The amounts are checked in place as the user types; the frame is built
    // again only to take a saved workbook away.
    if (shown) {
        rebuild();
    } else {
        showAmountChecks();
    }
}

// Sets the errors on the fields already on screen. A rebuild would replace the very field the user
// is typing in. Both pointers are null while the form is hidden, and then nothing is done.
void ReceiptScreen::showAmountChecks()
{
    const QString message = l10nOf(this).scanBadAmount();
    if (_taxField) {
        _taxField->setErrorText(bad(text(Field::tax)->text()) ? std::optional<QString>(message) : std::nullopt);
    }
    if (_totalField) {
        _totalField->setErrorText(bad(text(Field::total)->text()) ? std::optional<QString>(message) : std::nullopt);
    }
}

// Going back to Status::none hides the form and the notices of the previous photo. The texts
// themselves stay as they are until the next reading fills them.
void ReceiptScreen::use(QString file)
{
    _busy.edited([&] {
        _photo = file;
        _status = Status::none;
    });
    rebuild();
}

QCoro::Task<void> ReceiptScreen::read()
{
    QPointer<ReceiptScreen> self(this);
    // Stays empty when no photo was chosen; readPhoto() is called all the same and receives the
    // empty request.
    std::optional<ReceiptRequest> request;
    if (_photo) {
        request = ReceiptRequest{*_photo};
    }
    return readPhoto(&runReceipt, std::move(request), [self](ReceiptReading reading) {
        self->fill(reading.receipt);
        switch (reading.found) {
        case ScanFound::read:
            self->_status = Status::read;
            break;
        case ScanFound::noText:
            self->_status = Status::noText;
            break;
        // Text was found, but it does not look like a receipt. The form is still shown with a
        // notice, so the user can correct it by hand.
        case ScanFound::other:
            self->_status = Status::noPrices;
            break;
        }
        self->_otherScript = reading.otherScript;
    });
}

QCoro::Task<void> ReceiptScreen::saveXlsx()
{
    // Stops here because receipt() would turn the unreadable amount into a missing one, and the
    // workbook would lack it without a word.
    if (hasBadAmount()) {
        showSnack(this, l10nOf(this).scanBadAmount());
        co_return;
    }
    QPointer<ReceiptScreen> self(this);
    ScanExportService* exports = AppScope::of(this).scanExport();
    // The values and labels are collected before the run starts, so typing during the save does
    // not change what goes into this workbook.
    ReceiptExportRequest request{receipt(), labels(l10nOf(this))};
    QCoro::Task<void> running =
        runKeeping(&runReceiptExport, exports, std::move(request), [self](QString file) { self->_saved = file; });
    co_await std::move(running);
}

void ReceiptScreen::copy()
{
    const AppLocalizations& l10n = l10nOf(this);
    const QString text = receiptToText(receipt(), l10n.scanFieldTax(), l10n.tplTotal());
    // An empty text leaves the clipboard as it was.
    if (!text.isEmpty()) {
        copyScanText(this, text);
    }
}

// Builds the whole content from the current state, so whoever changes the photo, status or saved
// path needs a rebuild to show it.
ToolScaffoldOptions ReceiptScreen::sections(const AppLocalizations& l10n)
{
    const bool busy = this->busy();
    ToolScaffoldOptions o;
    o.subtitle = l10n.scanReceiptDescription();
    o.inputs = _photo ? QStringList{*_photo} : QStringList{};
    o.children << photoInput(l10n.scanReceiptChoose(), _photo);

    // The flag keeps its value from the last reading, so the status test is what hides this notice
    // after a new photo is chosen. It can stand beside either of the two notices below.
    if (_status != Status::none && _otherScript) {
        auto* notice = new Notice(l10n.scanOtherScript(), true, KitIcon::warning);
        notice->setObjectName(QStringLiteral("receiptOtherScript"));
        o.children << notice;
    }
    if (_status == Status::noText) {
        auto* notice = new Notice(l10n.scanNoText(), true, KitIcon::warning);
        notice->setObjectName(QStringLiteral("receiptNoText"));
        o.children << notice;
    }
    if (_status == Status::noPrices) {
        auto* notice = new Notice(l10n.scanReceiptNotReceipt(), true, KitIcon::warning);
        notice->setObjectName(QStringLiteral("receiptNoPrices"));
        o.children << notice;
    }
    // Cleared before the form is decided on, as it may be left out this time. Otherwise
    // amountField() could still hand out a field of the previous frame.
    _taxField = nullptr;
    _totalField = nullptr;
    if (_status == Status::read || _status == Status::noPrices) {
        QList<QWidget*> fields;
        for (const ReceiptShape& shape : receiptShapes) {
            ScanFieldOptions field;
            field.label = receiptLabelOf(shape.field, l10n);
            field.lines = shape.lines;
            field.onChanged = [this] { fieldEdited(); };
            if (shape.field == Field::items) {
                field.helpText = l10n.scanItemsHelp();
            }
            if (isAmount(shape.field)) {
                field.keyboard = ScanKeyboard::number;
                // The texts outlive the widgets, so a bad amount typed before a rebuild has to be
                // marked again on the new field.
                if (bad(text(shape.field)->text())) {
                    field.errorText = l10n.scanBadAmount();
                }
            }
            auto* scanField = new ScanField(text(shape.field), field);
            if (shape.field == Field::tax) {
                _taxField = scanField;
            } else if (shape.field == Field::total) {
                _totalField = scanField;
            }
            fields << scanField;
        }
        o.children << scanForm(fields);

        auto* row = new WrapRow(8, 8);
        row->addWidget(scanButton(this, KitIcon::document, l10n.scanReceiptSaveXlsx(), QStringLiteral("receipt-save-xlsx"),
                                  !busy, later([this] { unawaited(saveXlsx(), QStringLiteral("ReceiptScreen.save")); })));
        // Copying only reads the texts, so it stays enabled during a run, unlike saving.
        row->addWidget(scanButton(this, KitIcon::copy, l10n.appBenchCopyText(), QStringLiteral("receipt-copy"), true,
                                  later([this] { copy(); })));
        o.children << row;
    }

    if (_saved) {
        DoneRequest request;
        request.outputs = {*_saved};
        request.title = l10n.scanReceiptSaved();
        o.children << new ResultPanel(request);
    }

    std::function<void()> action;
    // Without a photo the action stays empty, so the button has nothing to run.
    if (_photo) {
        action = later([this] { unawaited(read(), QStringLiteral("ReceiptScreen.read")); });
    }
    o.primaryAction = makePrimary(l10n.scanReceiptRead(), action, KitIcon::notes);
    return o;
}

} // namespace orvel
