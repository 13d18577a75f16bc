/*
 * Reads a photographed business card into eight text editors and exports what those editors hold.
 * A reading passes its card to fill() and sets the status, and sections() builds notices, form and
 * result from that status whenever the screen is rebuilt. Saving, adding a row and copying all go
 * back through card(), so corrections typed by hand are what gets exported. The fieldShapes table
 * ties each field to its editor, its label and its place in the order, and it drives the
 * constructor, the form and the sheet headings alike. An edit or a new photo goes through
 * _busy.edited() before the screen is rebuilt.
 */
#include "screens/ocr/business_card_screen.h"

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
#include "ui/kit/segment_track.h"

#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>

namespace orvel {

namespace {

using Field = BusinessCardScreen::Field;

// One row of the form. A lines value above 1 also makes the editor a multi-line one, and the same
// number is handed to the form field.
struct FieldShape {
    Field field;
    const char* key;
    int lines;
};

// The form's rows: value keys name the editors.
constexpr FieldShape fieldShapes[] = {
    {Field::name, "card-name", 1},     {Field::title, "card-title", 1},      {Field::company, "card-company", 1},
    {Field::phones, "card-phones", 2}, {Field::emails, "card-emails", 2},    {Field::websites, "card-websites", 2},
    {Field::address, "card-address", 2}, {Field::notes, "card-notes", 2},
};

// These labels serve both as form labels and as column headings of the sheet, so changing one here
// changes it in both places.
QString labelOf(Field field, const AppLocalizations& l10n)
{
    switch (field) {
    case Field::name: return l10n.tplFieldRecipientName();
    case Field::title: return l10n.tplFieldJobTitle();
    case Field::company: return l10n.scanFieldCompany();
    case Field::phones: return l10n.scanFieldPhones();
    case Field::emails: return l10n.scanFieldEmails();
    case Field::websites: return l10n.scanFieldWebsites();
    case Field::address: return l10n.tplFieldFromAddress();
    case Field::notes: return l10n.scanFieldNotes();
    }
    // Reached only by a value outside the enum, as every enumerator returns above.
    return {};
}

// Turns the text of a list editor into its entries: "a", a blank line and " b " give the two
// entries "a" and "b". Empty text gives an empty list.
QStringList linesOf(const QString& text)
{
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            out << trimmed;
        }
    }
    return out;
}

// The last part of a path, after its last "/" or "\".
QString lastPart(const QString& path)
{
    // lastIndexOf gives -1 for a separator that is absent, so max picks whichever comes last. In
    // "a/b\c.csv" the cuts are 1 and 3, which leaves "c.csv". With neither separator the cut is -1
    // and mid(0) returns the whole string.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace

// The input may be null, and then the screen starts without a photo. The editors are made once
// here and reused by each rebuild, which is why typed text outlives the frame around it.
BusinessCardScreen::BusinessCardScreen(ToolInput* input, QWidget* parent)
    : ScanToolScreen(ToolId::businessCard, parent), _photo(input ? input->take(FileKind::image) : std::nullopt)
{
    setObjectName(QStringLiteral("BusinessCardScreen"));
    for (const FieldShape& shape : fieldShapes) {
        // The slot is the enum value, not the row number. A new Field needs a row in fieldShapes
        // and a larger fieldCount: without the row its pointer stays null, and without the room
        // at() throws.
        _texts.at(std::size_t(shape.field)) = new ScanText(this, shape.lines > 1, QString::fromLatin1(shape.key));
    }
}

BusinessCard BusinessCardScreen::card() const
{
    BusinessCard card;
    card.name = text(Field::name)->text().trimmed();
    card.title = text(Field::title)->text().trimmed();
    card.company = text(Field::company)->text().trimmed();
    card.phones = linesOf(text(Field::phones)->text());
    card.emails = linesOf(text(Field::emails)->text());
    card.websites = linesOf(text(Field::websites)->text());
    card.address = text(Field::address)->text().trimmed();
    card.notes = text(Field::notes)->text().trimmed();
    return card;
}

bool BusinessCardScreen::hasDetails(const BusinessCard& card)
{
    return CardExportRequest::hasDetails(card);
}

// The columns follow the order of fieldShapes, so moving a row of the form moves its heading too.
QStringList BusinessCardScreen::headings(const AppLocalizations& l10n)
{
    QStringList out;
    for (const FieldShape& shape : fieldShapes) {
        out << labelOf(shape.field, l10n);
    }
    return out;
}

// _saved can keep its old value, since sections() looks at it only while a result file is set.
void BusinessCardScreen::clearResult()
{
    _resultFile.reset();
}

// Overwrites all eight editors, including those the new card leaves empty, so nothing of an
// earlier card stays behind. Lists are joined with line feeds, the form linesOf() splits again.
void BusinessCardScreen::fill(const BusinessCard& card)
{
    text(Field::name)->setText(card.name);
    text(Field::title)->setText(card.title);
    text(Field::company)->setText(card.company);
    text(Field::phones)->setText(card.phones.join(QLatin1Char('\n')));
    text(Field::emails)->setText(card.emails.join(QLatin1Char('\n')));
    text(Field::websites)->setText(card.websites.join(QLatin1Char('\n')));
    text(Field::address)->setText(card.address);
    text(Field::notes)->setText(card.notes);
}

void BusinessCardScreen::fieldEdited()
{
    // Noted before _busy.edited(), because afterwards the result may already be gone and there
    // would be no sign that the frame needs rebuilding.
    const bool shown = _resultFile.has_value();
    _busy.edited();
    // Typing builds the frame again only to take the result away.
    if (shown) {
        rebuild();
    }
}

void BusinessCardScreen::use(QString file)
{
    // Status none hides the form and the notices that belong to the former photo. The editors keep
    // their text until the next reading replaces it.
    _busy.edited([&] {
        _photo = file;
        _status = Status::none;
    });
    rebuild();
}

// Without a photo the request stays empty and is still passed on to readPhoto(). The callback
// stores the card and the two findings, from which sections() decides what to show.
QCoro::Task<void> BusinessCardScreen::read()
{
    QPointer<BusinessCardScreen> self(this);
    std::optional<BusinessCardRequest> request;
    if (_photo) {
        request = BusinessCardRequest{*_photo};
    }
    return readPhoto(&runBusinessCard, std::move(request), [self](BusinessCardReading reading) {
        self->fill(reading.card);
        switch (reading.found) {
        case ScanFound::read:
            self->_status = Status::read;
            break;
        case ScanFound::noText:
            self->_status = Status::noText;
            break;
        case ScanFound::other:
            self->_status = Status::notACard;
            break;
        }
        self->_otherScript = reading.otherScript;
    });
}

// Only the kind is set here; exportCard() adds the card itself.
QCoro::Task<void> BusinessCardScreen::saveVcf()
{
    CardExportRequest request;
    request.kind = CardExportRequest::Kind::vcard;
    return exportCard(std::move(request));
}

QCoro::Task<void> BusinessCardScreen::addRow()
{
    CardExportRequest request;
    request.kind = CardExportRequest::Kind::row;
    // The headings go along with each row request, in the language the screen uses at that moment.
    request.header = headings(l10nOf(this));
    request.xlsx = _xlsx;
    return exportCard(std::move(request));
}

// Both exports meet here. The card is taken from the form before the job starts, so what is typed
// later does not alter the request. A card without details ends with a message and starts no job.
QCoro::Task<void> BusinessCardScreen::exportCard(CardExportRequest request)
{
    request.card = card();
    if (!CardExportRequest::hasDetails(request.card)) {
        showSnack(this, l10nOf(this).scanCardNeedsDetails());
        co_return;
    }
    QPointer<BusinessCardScreen> self(this);
    ScanExportService* exports = AppScope::of(this).scanExport();
    // The callback sets the file and the kind of save together, as the result panel words its
    // title and message by the second.
    QCoro::Task<void> running = runKeeping(&runCardExport, exports, std::move(request), [self](CardSaved saved) {
        self->_resultFile = saved.file;
        self->_saved = saved.saved;
    });
    co_await std::move(running);
}

// A card without details is passed over silently here, unlike in exportCard(), which tells the
// user.
void BusinessCardScreen::copy()
{
    const BusinessCard card = this->card();
    if (hasDetails(card)) {
        copyScanText(this, card.toPlainText());
    }
}

void BusinessCardScreen::setXlsx(bool xlsx)
{
    // Not an edit: the result stays.
    _xlsx = xlsx;
    rebuild();
}

ToolScaffoldOptions BusinessCardScreen::sections(const AppLocalizations& l10n)
{
    const bool busy = this->busy();
    ToolScaffoldOptions o;
    o.subtitle = l10n.scanCardDescription();
    o.inputs = _photo ? QStringList{*_photo} : QStringList{};
    QPointer<BusinessCardScreen> self(this);
    o.children << photoInput(l10n.scanCardChoose(), _photo);

    // use() resets the status but not _otherScript, so the status check keeps an old finding from
    // showing beside a new photo.
    if (_status != Status::none && _otherScript) {
        auto* notice = new Notice(l10n.scanOtherScript(), true, KitIcon::warning);
        notice->setObjectName(QStringLiteral("cardOtherScript"));
        o.children << notice;
    }
    if (_status == Status::noText) {
        auto* notice = new Notice(l10n.scanNoText(), true, KitIcon::warning);
        notice->setObjectName(QStringLiteral("cardNoText"));
        o.children << notice;
    }
    if (_status == Status::notACard) {
        auto* notice = new Notice(l10n.scanCardNotCard(), true, KitIcon::warning);
        notice->setObjectName(QStringLiteral("cardNotACard"));
        o.children << notice;
    }
    // A photo that does not look like a card still gets the form, so that what was read can be
    // corrected and saved. With no text found there is only the notice.
    if (_status == Status::read || _status == Status::notACard) {
        QList<QWidget*> fields;
        for (const FieldShape& shape : fieldShapes) {
            ScanFieldOptions field;
            field.label = labelOf(shape.field, l10n);
            field.lines = shape.lines;
            field.onChanged = [this] { fieldEdited(); };
            if (shape.field == Field::name) {
                field.keyboard = ScanKeyboard::name;
            }
            // These three are the fields card() splits at line feeds, so the user is told to put
            // one entry on each line.
            if (shape.field == Field::phones || shape.field == Field::emails || shape.field == Field::websites) {
                field.helpText = l10n.scanOnePerLine();
            }
            fields << new ScanField(text(shape.field), field);
        }
        o.children << scanForm(fields);

        auto* row = new WrapRow(8, 8);
        // Saving waits for a running job to end, while copying stays enabled because it only reads
        // the editors.
        row->addWidget(scanButton(this, KitIcon::document, l10n.scanCardSaveVcf(), QStringLiteral("card-save-vcf"), !busy,
                                  later([this] { unawaited(saveVcf(), QStringLiteral("BusinessCardScreen.vcf")); })));
        row->addWidget(scanButton(this, KitIcon::copy, l10n.appBenchCopyText(), QStringLiteral("card-copy"), true,
                                  later([this] { copy(); })));
        o.children << row;

        auto* format = new ChoiceSegments(_xlsx, {{true, QStringLiteral(".xlsx")}, {false, QStringLiteral(".csv")}},
                                          [self](QVariant value) {
                                              // setXlsx() rebuilds the screen, so the choice is
                                              // applied on the next turn of the event loop, after
                                              // the control's own callback has returned.
                                              QTimer::singleShot(0, self, [self, xlsx = value.toBool()] {
                                                  if (self) {
                                                      self->setXlsx(xlsx);
                                                  }
                                              });
                                          });
        format->setObjectName(QStringLiteral("card-format"));
        o.children << format;
        o.children << scanButton(this, KitIcon::add, l10n.scanCardAddRow(), QStringLiteral("card-add-row"), !busy,
                                 later([this] { unawaited(addRow(), QStringLiteral("BusinessCardScreen.row")); }));
    }

    if (_resultFile) {
        DoneRequest request;
        request.outputs = {*_resultFile};
        // Only the file name goes into the two sheet messages; the vCard case has a title alone.
        const QString sheet = lastPart(*_resultFile);
        switch (_saved) {
        case CardSaved::Saved::vcard:
            request.title = l10n.scanCardVcfSaved();
            break;
        case CardSaved::Saved::rowAdded:
            request.title = l10n.scanCardAddRow();
            request.message = l10n.scanSheetAdded(sheet);
            break;
        case CardSaved::Saved::rowStarted:
            request.title = l10n.scanCardAddRow();
            request.message = l10n.scanSheetStarted(sheet);
            break;
        }
        o.children << new ResultPanel(request);
    }

    std::function<void()> action;
    // Without a photo the action stays an empty function, so the primary button is made with
    // nothing to run.
    if (_photo) {
        action = later([this] { unawaited(read(), QStringLiteral("BusinessCardScreen.read")); });
    }
    o.primaryAction = makePrimary(l10n.scanCardRead(), action, KitIcon::document);
    return o;
}

} // namespace orvel
