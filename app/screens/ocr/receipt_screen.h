#pragma once
// The screen of "Scan receipt": one photo read on the device and parsed into
// a receipt shown as an editable form (merchant, date, currency, items, tax,
// total). The tax and total are checked as the user types; the form is saved
// as a one-sheet workbook into "Exports" or copied as text.
#include "screens/ocr/scan_tool_screen.h"
#include "services/scan/receipt.h"

#include <QCoroTask>

#include <array>
#include <optional>

namespace orvel {

class OcrService;
class ScanExportService;
class ScanField;
class ScanText;
class ToolInput;

class ReceiptScreen : public ScanToolScreen {
    Q_OBJECT
public:
    enum class Status { none, read, noText, noPrices };
    enum class Field { merchant, date, currency, items, tax, total };
    static constexpr int fieldCount = 6;

    explicit ReceiptScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    const std::optional<QString>& photo() const { return _photo; }
    Status status() const { return _status; }
    bool otherScript() const { return _otherScript; }
    const std::optional<QString>& saved() const { return _saved; }
    ScanText* text(Field field) const { return _texts.at(std::size_t(field)); }
    // The tax or total field on screen (null while the form is hidden).
    ScanField* amountField(Field field) const;

    // The receipt the form shows.
    Receipt receipt() const;
    // Text in an amount field that is not empty and holds no amount.
    static bool bad(const QString& text);
    bool hasBadAmount() const;
    // The workbook's texts in the language on screen.
    static ReceiptLabels labels(const AppLocalizations& l10n);
    // The items field's text of a receipt: one line an item.
    static QString itemsText(const QList<ReceiptItem>& items);

    void use(QString file) override;
    QCoro::Task<void> read();
    QCoro::Task<void> saveXlsx();
    void copy();

protected:
    ToolScaffoldOptions sections(const AppLocalizations& l10n) override;
    void clearResult() override;

private:
    void fill(const Receipt& receipt);
    void fieldEdited();
    void showAmountChecks();

    std::optional<QString> _photo;
    Status _status = Status::none;
    // The receipt read looks like a script the recogniser does not read.
    bool _otherScript = false;
    std::optional<QString> _saved;
    std::array<ScanText*, fieldCount> _texts{};
    QPointer<ScanField> _taxField;
    QPointer<ScanField> _totalField;
};

} // namespace orvel
