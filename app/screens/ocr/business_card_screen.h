#pragma once
// The screen of "Scan business card": one photo read on the device and parsed
// into a card shown as a form of eight editable fields, saved as a contact
// file (vCard), added as a row to the running card sheet (XLSX or CSV), or
// copied as text. The form always is the card: every action reads it.
#include "screens/ocr/scan_tool_screen.h"
#include "services/scan/business_card.h"
#include "services/scan/scan_tool_requests.h"

#include <QCoroTask>

#include <array>
#include <functional>
#include <optional>

namespace orvel {

class OcrService;
class ScanExportService;
class ScanText;
class ToolInput;

class BusinessCardScreen : public ScanToolScreen {
    Q_OBJECT
public:
    enum class Status { none, read, noText, notACard };
    // The form's fields, in their order.
    enum class Field { name, title, company, phones, emails, websites, address, notes };
    static constexpr int fieldCount = 8;

    explicit BusinessCardScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    const std::optional<QString>& photo() const { return _photo; }
    Status status() const { return _status; }
    bool otherScript() const { return _otherScript; }
    bool xlsx() const { return _xlsx; }
    const std::optional<QString>& resultFile() const { return _resultFile; }
    ScanText* text(Field field) const { return _texts.at(std::size_t(field)); }

    // The card the form shows: lists split at line feeds, every part trimmed,
    // blank lines dropped.
    BusinessCard card() const;
    // A name, a company, a phone or an e-mail (CardExportRequest::hasDetails).
    static bool hasDetails(const BusinessCard& card);
    // The eight column headings of the card sheet.
    static QStringList headings(const AppLocalizations& l10n);

    void use(QString file) override;
    QCoro::Task<void> read();
    QCoro::Task<void> saveVcf();
    QCoro::Task<void> addRow();
    void copy();
    void setXlsx(bool xlsx);

protected:
    ToolScaffoldOptions sections(const AppLocalizations& l10n) override;
    void clearResult() override;

private:
    // Saves the form's card as request says (the card is put in here) as
    // the screen's job, once the card has details to save; else says what
    // is missing.
    QCoro::Task<void> exportCard(CardExportRequest request);
    void fill(const BusinessCard& card);
    void fieldEdited();

    std::optional<QString> _photo;
    Status _status = Status::none;
    // The card read looks like a script the recogniser does not read.
    bool _otherScript = false;
    bool _xlsx = true;
    std::optional<QString> _resultFile;
    CardSaved::Saved _saved = CardSaved::Saved::vcard;
    std::array<ScanText*, fieldCount> _texts{};
};

} // namespace orvel
