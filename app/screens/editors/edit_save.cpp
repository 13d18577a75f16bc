/*
 * Takes edited content from the question of where to save it to a finished result, and handles
 * leaving an editor. runSaveFlow shows the sheet on a navigator route, passes the answer to
 * saveEdited, and turns a failed write, a failed write-back or a file changed on disk into a
 * dialog with a way on. The routines are coroutines: the view can vanish at each co_await, so they
 * hold it in a QPointer and test it again before using it. Backing out, closing the sheet and
 * cancelling end in an empty outcome, not in an exception.
 */
#include "screens/editors/edit_save.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/exception_as.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/editors/edit_export.h"
#include "screens/editors/editor_chrome.h"
#include "services/editors/edit_runners.h"
#include "services/jobs/job_context.h"
#include "services/jobs/job_manager.h"
#include "services/library/storage_service.h"
#include "services/office/doc_edit_exception.h"
#include "services/office/office_preview_service.h"
#include "services/platform/incoming_view_service.h"
#include "services/platform/share_service.h"
#include "services/platform/usage_events.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// One selectable card of the sheet: a radio mark, a bold title, the body.
class SaveOptionCard : public QAbstractButton {
public:
    // Auto-exclusive buttons under one parent form a group without a QButtonGroup, so checking one
    // card unchecks its siblings. The title is kept as the button's text, which also serves as the
    // accessible name; the body is only painted.
    SaveOptionCard(QString title, QString body, QString key)
        : _body(std::move(body))
    {
        setText(std::move(title));
        setObjectName(std::move(key));
        setCheckable(true);
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text());
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }
    bool hasHeightForWidth() const override { return true; }
    // The height follows the wrapped body, so a narrower sheet gives a taller card. The sum is 16
    // above, one title line, a gap of 4, the measured body and 16 below, and paintEvent places its
    // text by the same numbers.
    int heightForWidth(int width) const override
    {
        // Takes off the left margin 16, the radio column 24, its gap 12 and the right margin 16,
        // 68 in all: a card 360 wide leaves 292 for text. The floor of 80 keeps the measuring
        // width positive while a layout tries very small widths.
        const double room = std::max(80, width - 16 - 24 - 12 - 16);
        const QFont font = kit::fontOf(kit::smallStyle(this), _body);
        const QRectF used = QFontMetricsF(font).boundingRect(QRectF(0, 0, room, 10000), Qt::TextWordWrap, _body);
        return int(16 + kit::textHeight(kit::bodyStyle(this)) + 4 + used.height() + 16);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& c = kit::colorsFor(this);
        const bool on = isChecked();
        QColor fill = c.surface;
        if (!on) {
            fill.setAlphaF(0.5);
        }
        // The box is inset by 1.5 on each side so that the outline, thicker on the checked card,
        // has room inside the widget.
        kit::paintBox(p, QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), kit::radius(this, 16), fill,
                      on ? c.accent : c.stroke, on ? 2.5 : 1.5);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The mark swaps sides in right-to-left layouts. At a width of 360 it spans x 16 to 36, or
        // 324 to 344 when mirrored; the text then starts at 52, or at 16 when mirrored, and is 292
        // wide both times.
        const QRectF mark(rtl ? width() - 16 - 20 : 16, 18, 20, 20);
        p.setPen(QPen(on ? c.accent : c.inkMuted, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark.adjusted(1, 1, -1, -1));
        if (on) {
            p.setBrush(c.accent);
            p.setPen(Qt::NoPen);
            // The inset of 5 on each side leaves a dot 10 across, centred in the ring.
            p.drawEllipse(mark.adjusted(5, 5, -5, -5));
        }
        const double left = rtl ? 16 : 16 + 24 + 12;
        const double width = this->width() - 16 - 24 - 12 - 16;
        TextStyle title = kit::bodyStyle(this);
        title.weight = 700;
        const double titleHeight = kit::textHeight(title);
        kit::drawText(p, QRectF(left, 16, width, titleHeight), text(), title,
                      rtl ? Qt::AlignRight : Qt::AlignLeft);
        p.setPen(c.inkSoft);
        p.setFont(kit::fontOf(kit::smallStyle(this), _body));
        // The body starts 4 under the title and wraps at the width heightForWidth measured with.
        // Changing a margin or font in one of the two places alone would cut the last line off or
        // leave a gap.
        p.drawText(QRectF(left, 16 + titleHeight + 4, width, height()), Qt::TextWordWrap |
                   (rtl ? Qt::AlignRight : Qt::AlignLeft), _body);
    }

private:
    QString _body;
};

// Shows the sheet and waits for the answer; none when it was closed otherwise.
QCoro::Task<std::optional<SaveSheet::Answer>> askSaveSheet(QPointer<QWidget> context, QString file, int changes,
                                                           bool inLibrary, std::optional<QString> originalName,
                                                           SaveLosses losses, QStringList keptValues)
{
    QPointer<Navigator> navigator = Navigator::of(context);
    if (!navigator) {
        co_return std::nullopt;
    }
    // Shared between this coroutine and the sheet's callback. It stays empty unless a button of
    // the sheet fills it, so a sheet dismissed in another way reads as no answer.
    auto answer = std::make_shared<std::optional<SaveSheet::Answer>>();
    // The callback is built before the route that holds the sheet exists, so it gets a shared slot
    // that is filled right after. The QPointer inside turns null if the route is deleted first.
    auto route = std::make_shared<QPointer<Route>>();
    auto* sheet = new SaveSheet(
        file, changes, inLibrary,
        [navigator, route, answer](std::optional<SaveSheet::Answer> a) {
            *answer = std::move(a);
            // The answer is stored before the route is removed, because the removal ends the wait
            // below and the coroutine then reads the answer.
            if (navigator && *route) {
                navigator->remove(*route);
            }
        },
        nullptr, originalName, losses, keptValues);
    *route = new Route(QStringLiteral("/edit/save"), sheet, RouteKind::sheet);
    // The value the route closes with is ignored; the answer travels through the shared slot.
    QCoro::Task<QVariant> popped = navigator->pushAndWait(*route);
    co_await popped;
    co_return *answer;
}

// Saves as a new file under the suggested name, without asking for one. If the view is gone, the
// save is cancelled or it fails, the result is previous, so an earlier save that did succeed is
// still reported. Callers with nothing saved yet pass none.
QCoro::Task<std::optional<EditResult>> saveAsNewOrKeep(QPointer<QWidget> context, QString file, EditWriter write,
                                                       std::optional<EditResult> previous)
{
    if (!context) {
        co_return previous;
    }
    SaveChoice choice;
    choice.target = SaveTarget::newFile;
    choice.fileName = suggestedEditedName(file, catalogueOf(context)->editEditedSuffix());
    std::exception_ptr failure;
    std::optional<EditResult> saved;
    try {
        auto saving = saveEdited(context, file, choice, write);
        saved = co_await saving;
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the exception is kept and its dialog
        // is shown after the block. runSaveFlow does the same.
        failure = std::current_exception();
    }
    if (failure) {
        // A cancelled save ends quietly; other failures are shown while the view still exists.
        if (!isCancellation(failure) && context) {
            auto showing = showErrorDialog(context, failure);
            co_await showing;
        }
        co_return previous;
    }
    co_return saved;
}

// True for the failures where writing over the file would lose content: it changed since it was
// opened, or only part of it was read. Other exceptions, including other DocEditException codes,
// give false.
bool changedUnderneath(const std::exception_ptr& failure)
{
    const auto* edit = exceptionAs<DocEditException>(failure);
    return edit && (edit->code() == DocEditCode::changedOnDisk || edit->code() == DocEditCode::truncated);
}

// The narrower test behind the Reload button: it leaves out the truncated case, which
// changedUnderneath accepts too.
bool isChangedOnDisk(const std::exception_ptr& failure)
{
    const auto* edit = exceptionAs<DocEditException>(failure);
    return edit && edit->code() == DocEditCode::changedOnDisk;
}

// The copy of a saved file to a place the user picks. The file is in the
// library by then: a failed copy is told (the result then shows the library
// file), a closed dialog is not.
QCoro::Task<std::optional<QString>> exportSavedCopy(QPointer<QWidget> context, AppServices* services,
                                                    CopySavedRequest request)
{
    // The default JobContext means the copy runs here and not as an entry of the job list.
    auto copying = runCopySaved(services->share(), request, JobContext());
    const CopySavedResult copied = co_await std::move(copying);
    const bool tell = copied.failure && context;
    if (tell) {
        auto showing = showErrorDialog(context, copied.failure);
        co_await std::move(showing);
    }
    co_return copied.place;
}

} // namespace

QString suggestedEditedName(const QString& file, const QString& suffix)
{
    // completeBaseName cuts at the last dot only: "report.v2.docx" with "edited" gives "report.v2
    // (edited)". The extension is left out. Both values go into one arg call, which fills the
    // places in a single pass, so a "%2" in a file name stays as it is.
    return QStringLiteral("%1 (%2)").arg(QFileInfo(file).completeBaseName(), suffix);
}

bool isInLibrary(const AppServices& services, const QString& file)
{
    // Picks the overload that takes the storage service, so this is no recursion.
    return isInLibrary(*services.storage(), file);
}

SaveSheet::SaveSheet(QString file, int changes, bool inLibrary, std::function<void(std::optional<Answer>)> onAnswer,
                     QWidget* parent, std::optional<QString> originalName, SaveLosses losses, QStringList keptValues)
    : ScrollingSheet(parent), _file(std::move(file)), _inLibrary(inLibrary), _onAnswer(std::move(onAnswer))
{
    setObjectName(QStringLiteral("SaveSheet"));
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    const QString name = QFileInfo(_file).fileName();
    const DocumentType type = documentTypeOf(_file);
    // Set before the chips are built and before refresh runs, since both depend on it.
    _pdfAllowed = canExportPdf(type);

    // Scrolls: a sheet is at most 70 % of the window, and a short window or
    // long texts would otherwise squeeze the name field under its chips.
    QVBoxLayout* column = this->column();
    auto* title = new KitLabel(l10n.editSaveTitle(), [](const QWidget* w) { return kit::titleStyle(w, true); });
    column->addWidget(title);
    column->addWidget(new KitLabel(l10n.editSaveSubtitle(name, changes),
                                   [](const QWidget* w) { return kit::smallStyle(w); }, 2));
    // At most one of the two cards that write to an existing file is shown: the original for a
    // file outside the library, the library file for one inside. With neither, only the card for a
    // new file remains.
    if (originalName && !_inLibrary) {
        // An original can be known without a display name; the opened file's name then stands in
        // for the empty one.
        const QString shown = originalName->isEmpty() ? name : *originalName;
        auto* original = new SaveOptionCard(l10n.editSaveToOriginal(), l10n.editSaveToOriginalBody(shown),
                                            QStringLiteral("save-original"));
        connect(original, &QAbstractButton::clicked, this, [this] { setTarget(SaveTarget::original); });
        _cards << original;
        column->addWidget(original);
    } else if (_inLibrary) {
        auto* over = new SaveOptionCard(l10n.editSaveOverFile(), l10n.editSaveOverFileBody(name),
                                        QStringLiteral("save-over"));
        connect(over, &QAbstractButton::clicked, this, [this] { setTarget(SaveTarget::overFile); });
        _cards << over;
        column->addWidget(over);
    }
    // Offered in every case, and it matches the initial value of _target, so the sheet opens with
    // this card checked.
    auto* fresh = new SaveOptionCard(l10n.editSaveAsNew(), l10n.editSaveOriginalStays(), QStringLiteral("save-new"));
    connect(fresh, &QAbstractButton::clicked, this, [this] { setTarget(SaveTarget::newFile); });
    _cards << fresh;
    column->addWidget(fresh);

    // The label, the name field and the chips share one widget, so refresh can hide them together
    // when the target is not a new file.
    _newFields = new QWidget;
    auto* fields = kit::column(_newFields, {}, 8);
    auto* label = new PlainLabel(l10n.editFileName());
    fields->addWidget(label);
    _name = new QLineEdit(suggestedEditedName(_file, l10n.editEditedSuffix()));
    _name->setObjectName(QStringLiteral("save-name"));
    _name->setAccessibleName(l10n.editFileName());
    _name->setMinimumHeight(40);
    label->setBuddy(_name);
    // Connected after the initial text is set. refresh uses _ownChip and _save, which are still
    // null here, so nothing may change the text before the constructor reaches its end.
    connect(_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    fields->addWidget(_name);
    auto* chips = new QHBoxLayout;
    // Shows the file's own extension in capitals: "report.docx" gives ".DOCX".
    auto* own =
        sheetButton(QLatin1Char('.') + QFileInfo(_file).suffix().toUpper(), nullptr, QStringLiteral("format-own"));
    own->setCheckable(true);
    connect(own, &QPushButton::clicked, this, [this] { setAsPdf(false); });
    _ownChip = own;
    chips->addWidget(own);
    // Without PDF export _pdfChip stays null, which refresh checks for.
    if (_pdfAllowed) {
        auto* pdf = sheetButton(l10n.editFormatPdf(), nullptr, QStringLiteral("format-pdf"));
        pdf->setCheckable(true);
        connect(pdf, &QPushButton::clicked, this, [this] { setAsPdf(true); });
        _pdfChip = pdf;
        chips->addWidget(pdf);
    }
    chips->addStretch(1);
    fields->addLayout(chips);
    column->addWidget(_newFields);

    column->addWidget(new KitLabel(l10n.editSaveKeepsRest(), [](const QWidget* w) { return kit::smallStyle(w); }, 3));
    auto warningStyle = [](const QWidget* w) { return kit::smallStyle(w).withColor(kit::colorsFor(w).warning); };
    QStringList dropped;
    const std::pair<bool, QString> kinds[] = {
        {losses.pictures, l10n.editRtfLostPictures()}, {losses.headers, l10n.editRtfLostHeaders()},
        {losses.footers, l10n.editRtfLostFooters()},   {losses.fields, l10n.editRtfLostFields()},
        {losses.notes, l10n.editRtfLostNotes()},       {losses.bookmarks, l10n.editRtfLostBookmarks()},
        {losses.formatting, l10n.editRtfLostFormatting()}};
    for (const auto& [lost, name] : kinds) {
        if (lost) {
            dropped << name;
        }
    }
    // The losses by kind are named for RTF files only; for another type the collected names go
    // unused. The separated list follows the language of the texts, so in English two names are
    // joined by "and".
    if (type == DocumentType::rtf && !dropped.isEmpty()) {
        _rtfWarningText = l10n.editRtfDrops(QLocale(l10n.localeCode()).createSeparatedList(dropped));
        _rtfWarning = new KitLabel(_rtfWarningText, warningStyle, 4);
        _rtfWarning->setObjectName(QStringLiteral("rtf-warning"));
        column->addWidget(_rtfWarning);
    }
    // Independent of the file type, and refresh never hides this line: a cut document lacks its
    // tail whether it is saved in its own format or as PDF.
    if (losses.tail) {
        _cutWarning = new KitLabel(l10n.editSaveCutDocument(), warningStyle, 4);
        _cutWarning->setObjectName(QStringLiteral("cut-warning"));
        column->addWidget(_cutWarning);
    }
    if (!keptValues.isEmpty()) {
        // A few cells by name; a long list ends in an ellipsis.
        constexpr qsizetype shown = 8;
        // Ten cells give the first eight and the ellipsis as a ninth entry; exactly eight are
        // listed without one.
        QStringList cells = keptValues.mid(0, shown);
        if (keptValues.size() > shown) {
            cells.append(QStringLiteral("\u2026"));
        }
        _keptValuesText = l10n.editValuesKept(QLocale(l10n.localeCode()).createSeparatedList(cells));
        _keptValues = new KitLabel(_keptValuesText, warningStyle, 4);
        _keptValues->setObjectName(QStringLiteral("kept-values"));
        column->addWidget(_keptValues);
    }

    auto* save = sheetButton(l10n.uiSave(), "filled", QStringLiteral("save-confirm"));
    connect(save, &QPushButton::clicked, this, [this] {
        if (!_save->isEnabled()) {
            return;
        }
        Answer answer;
        answer.choice.target = _target;
        // The name is passed on as typed, without trimming, and also when the target is not a new
        // file.
        answer.choice.fileName = _name->text();
        // _asPdf keeps its value when the user picks the PDF chip and then another card, so the
        // target has to be checked again here.
        answer.choice.asPdf = _target == SaveTarget::newFile && _asPdf && _pdfAllowed;
        _onAnswer(answer);
    });
    _save = save;
    column->addWidget(save);
    auto* row = new QHBoxLayout;
    auto* discard = sheetButton(l10n.editDiscard(), "destructive", QStringLiteral("save-discard"));
    // The choice in this answer keeps its defaults and means nothing; whoever receives it must
    // test discard first.
    connect(discard, &QPushButton::clicked, this, [this] {
        Answer answer;
        answer.discard = true;
        _onAnswer(answer);
    });
    auto* keep = sheetButton(l10n.editKeepEditing(), nullptr, QStringLiteral("save-keep"));
    // An empty answer has the same effect as closing the sheet: the edits stay open.
    connect(keep, &QPushButton::clicked, this, [this] { _onAnswer(std::nullopt); });
    row->addWidget(discard, 1);
    row->addWidget(keep, 1);
    column->addLayout(row);
    // Runs last because it touches the cards, the fields, the chips and the save button, which
    // must all exist by now.
    refresh();
}

// The target is taken as given, so callers should pass one whose card this sheet shows. refresh
// brings the cards, fields and warnings in line with it.
void SaveSheet::setTarget(SaveTarget target)
{
    _target = target;
    refresh();
}

void SaveSheet::setAsPdf(bool asPdf)
{
    // A request for PDF is dropped for a file type that cannot be exported, so _asPdf is never
    // true there.
    _asPdf = asPdf && _pdfAllowed;
    refresh();
}

bool SaveSheet::showsRtfWarning() const
{
    // isHidden tells whether this line itself was hidden. isVisible would also be false while the
    // sheet has not been shown yet.
    return _rtfWarning && !_rtfWarning->isHidden();
}

QString SaveSheet::rtfWarningText() const
{
    // Empty when the sheet built no RTF line. The text stays set while the line is hidden for a
    // PDF.
    return _rtfWarningText;
}

bool SaveSheet::showsCutWarning() const
{
    return _cutWarning && !_cutWarning->isHidden();
}

// Derives the whole display from _target, _asPdf and the typed name, so every change of these ends
// here. Calling it repeatedly does no harm.
void SaveSheet::refresh()
{
    for (QAbstractButton* card : _cards) {
        // Cards are recognised by their object names, so the keys given in the constructor and
        // these three must stay equal.
        const bool on = (card->objectName() == QLatin1String("save-over") && _target == SaveTarget::overFile) ||
                        (card->objectName() == QLatin1String("save-original") && _target == SaveTarget::original) ||
                        (card->objectName() == QLatin1String("save-new") && _target == SaveTarget::newFile);
        // Qt ignores setChecked(false) on the checked button of an exclusive group. The old card
        // loses its mark when the new one is checked, whichever comes first in the list.
        card->setChecked(on);
        card->update();
    }
    _newFields->setVisible(_target == SaveTarget::newFile);
    // A click on a chip that is already checked would uncheck it; setting both from _asPdf puts
    // the mark back.
    _ownChip->setChecked(!_asPdf);
    if (_pdfChip) {
        _pdfChip->setChecked(_asPdf);
    }
    if (_rtfWarning) {
        // The losses concern the file's own format, so the line goes away only when a new PDF is
        // really what will be written. With the PDF chip on but the library file as target it
        // stays.
        _rtfWarning->setVisible(!(_target == SaveTarget::newFile && _asPdf && _pdfAllowed));
    }
    if (_keptValues) {
        _keptValues->setVisible(!(_target == SaveTarget::newFile && _asPdf && _pdfAllowed));
    }
    // A name of blanks counts as empty and blocks saving, but only for a new file; the other
    // targets do not use the field.
    _save->setEnabled(_target != SaveTarget::newFile || !_name->text().trimmed().isEmpty());
}

QCoro::Task<EditResult> saveEdited(QPointer<QWidget> context, QString file, SaveChoice choice, EditWriter write)
{
    if (!context) {
        // A vanished view counts as a cancellation, so callers end quietly and nothing is written.
        throw JobCancelled();
    }
    // Fetched while the view is known to exist, since it can be gone after the first co_await.
    AppServices* services = &AppScope::of(context);
    SaveEditRequest request;
    request.file = file;
    request.target = choice.target;
    request.name = choice.fileName;
    request.asPdf = choice.target == SaveTarget::newFile && choice.asPdf;
    request.write = std::move(write);
    EditSaveServices editing;
    editing.storage = services->storage();
    editing.preview = services->officePreview();
    editing.incoming = services->incomingView();
    editing.pdf = services->pdf();
    editing.textPdf = services->textPdf();
    SaveEditResult saved;
    if (request.asPdf) {
        // The conversion can take a while: a job of the task list, as every
        // conversion is.
        SubmitOptions options;
        options.subtitle = QFileInfo(file).fileName();
        options.inputCount = 1;
        const QString title = catalogueOf(context)->viewerSaveAsPdf();
        // The job captures the services and the request by value, so it holds its own copies, the
        // writer included, and needs neither the view nor this coroutine's locals.
        auto converting = services->jobs()->submit<SaveEditResult>(
            title, [editing, request](JobContext job) { return runSaveEdit(editing, request, std::move(job)); },
            options);
        saved = co_await converting;
    } else {
        auto saving = runSaveEdit(editing, request, JobContext());
        saved = co_await std::move(saving);
    }
    EditResult result;
    result.file = saved.file;
    result.inPlace = saved.inPlace;
    result.wroteBack = saved.wroteBack;
    // A failed write-back is no exception: the opened copy was saved and only the original was not
    // reached. The reason travels as a name, which runSaveFlow turns back into the enum to choose
    // its message.
    if (saved.writeBackFailure) {
        result.writeBackResult = toString(*saved.writeBackFailure);
    }
    // The copy to a chosen place needs a window for its dialogs. If the view closed during the
    // save, this step is skipped and the saved file is still returned.
    if (request.target == SaveTarget::newFile && context) {
        CopySavedRequest copy;
        copy.file = saved.file;
        copy.name = request.copyName();
        auto exporting = exportSavedCopy(context, services, copy);
        result.exportedTo = co_await std::move(exporting);
    }
    co_return result;
}

QCoro::Task<SaveFlowOutcome> runSaveFlow(QPointer<QWidget> context, int changes, QString file,
                                         std::function<void(bool)> setBusy, EditWriter write, SaveLosses losses,
                                         QStringList keptValues)
{
    SaveFlowOutcome outcome;
    if (!context) {
        co_return outcome;
    }
    AppServices* services = &AppScope::of(context);
    const bool inLibrary = isInLibrary(*services, file);
    const std::optional<ViewSource> source = services->incomingView()->sourceOf(file);
    std::optional<QString> originalName;
    // Writing back is offered only for a file outside the library that has a known source which
    // accepts it. An empty originalName string still means yes; only a missing one removes the
    // card.
    if (source && !inLibrary && IncomingViewService::canSaveToOriginal(*source)) {
        originalName = source->name;
    }
    auto asking = askSaveSheet(context, file, changes, inLibrary, originalName, losses, keptValues);
    const std::optional<SaveSheet::Answer> answer = co_await asking;
    // No answer means keep editing, and the empty outcome tells the caller so.
    if (!answer || !context) {
        co_return outcome;
    }
    if (answer->discard) {
        outcome.discard = true;
        co_return outcome;
    }
    // Busy begins only once there is something to write, not while the sheet is open. Each path
    // below has to switch it off again, also after the view is gone, so setBusy must tolerate a
    // call at that point.
    setBusy(true);
    std::exception_ptr failure;
    try {
        // write is passed as a copy, because a second attempt as a new file may need it further
        // down.
        auto saving = saveEdited(context, file, answer->choice, write);
        outcome.saved = co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The event is logged without waiting, so the log cannot delay the end of the save.
        unawaited(services->events()->log(QStringLiteral("edit_saved")), QStringLiteral("UsageEvents.log"));
        if (outcome.saved && outcome.saved->writeBackResult && context) {
            // The edits are in Orvel's copy; the original stayed as it was.
            setBusy(false);
            const AppLocalizations& l10n = *catalogueOf(context);
            const WriteBackResult back = writeBackResultFromName(*outcome.saved->writeBackResult);
            ConfirmOptions options;
            // Two results get their own text: the original is missing, or it may not be written,
            // which covers both noPermission and notWritable. The remaining ones share the general
            // message.
            options.message = back == WriteBackResult::notFound ? l10n.editWriteBackNotFound()
                              : back == WriteBackResult::noPermission || back == WriteBackResult::notWritable
                                  ? l10n.editWriteBackNoPermission()
                                  : l10n.editWriteBackFailed();
            options.confirmLabel = l10n.editSaveAsNew();
            auto asking = confirm(context, l10n.editWriteBackTitle(), options);
            const bool asNew = co_await asking;
            // Declining keeps the first result, in which the opened copy is saved. Accepting
            // replaces it only if the new file is written too.
            if (asNew && context) {
                setBusy(true);
                auto saving = saveAsNewOrKeep(context, file, write, outcome.saved);
                outcome.saved = co_await saving;
            }
        }
        setBusy(false);
        co_return outcome;
    }
    if (isCancellation(failure) || !context) {
        setBusy(false);
        co_return outcome;
    }
    if (changedUnderneath(failure)) {
        // Another program saved the file (or only part of it was read):
        // writing over it would silently throw that work away.
        setBusy(false);
        const AppLocalizations& l10n = *catalogueOf(context);
        const bool reloadable = isChangedOnDisk(failure);
        // Without Reload the order is keep editing, save as new; with it Reload goes in between,
        // at index 1.
        QList<ChoiceButton> buttons{{l10n.editKeepEditing(), QStringLiteral("text"), QStringLiteral("keep-editing")},
                                    {l10n.editSaveAsNew(), QStringLiteral("filled"), QStringLiteral("changed-save-new")}};
        if (reloadable) {
            buttons.insert(1, {l10n.editReload(), QStringLiteral("outlined"), QStringLiteral("changed-reload")});
        }
        auto choosing = chooseAction(context, reloadable ? l10n.editChangedOnDiskTitle() : l10n.editSaveAsNew(),
                                     reloadable ? l10n.editChangedOnDiskMessage() : l10n.editSaveOriginalStays(),
                                     buttons);
        const int chosen = co_await choosing;
        if (!context) {
            co_return outcome;
        }
        // A negative index means the dialog closed without a choice. The comparison uses the key
        // and not the index, because "changed-save-new" is at 1 without Reload and at 2 with it.
        const QString picked = chosen >= 0 ? buttons.at(chosen).key : QString();
        if (picked == QLatin1String("changed-reload")) {
            outcome.reload = true;
        } else if (picked == QLatin1String("changed-save-new")) {
            setBusy(true);
            // Nothing has been saved at this point, so a failure here leaves outcome.saved empty
            // and the edits stay open.
            auto saving = saveAsNewOrKeep(context, file, write, std::nullopt);
            outcome.saved = co_await saving;
            setBusy(false);
        }
        co_return outcome;
    }
    // Here the editor stays busy until the error dialog is closed.
    auto showing = showErrorDialog(context, failure);
    co_await showing;
    setBusy(false);
    co_return outcome;
}

QCoro::Task<bool> confirmDiscardEdits(QPointer<QWidget> context)
{
    // Without a view nobody can agree, so the answer is no and the edits are kept.
    if (!context) {
        co_return false;
    }
    const AppLocalizations& l10n = *catalogueOf(context);
    ConfirmOptions options;
    options.message = l10n.editDiscardMessage();
    options.confirmLabel = l10n.editDiscard();
    options.destructive = true;
    auto asking = confirm(context, l10n.editDiscardTitle(), options);
    const bool yes = co_await asking;
    co_return yes;
}

void closeEditorPage(QWidget* editor, std::optional<EditResult> result)
{
    Route* route = Route::of(editor);
    if (!route || !route->navigator()) {
        return;
    }
    // The guard is cleared before the removal so that it has no say in this close.
    route->setPopGuard({});
    // An empty QVariant stands for no result. EditResult can travel in a QVariant because it is
    // registered as a metatype.
    route->navigator()->remove(route, result ? QVariant::fromValue(*result) : QVariant());
}

QCoro::Task<void> leaveEditor(QPointer<QWidget> editor, bool dirty, std::function<void(bool)> asking)
{
    if (dirty) {
        asking(true);
        auto confirming = confirmDiscardEdits(editor);
        const bool yes = co_await confirming;
        // If the editor went away during the question, asking is not called again, since the
        // callback may refer to it.
        if (!editor) {
            co_return;
        }
        asking(false);
        // Declining leaves the page open, with asking already reset to false.
        if (!yes) {
            co_return;
        }
    }
    if (editor) {
        closeEditorPage(editor, std::nullopt);
    }
}

QWidget* editorOpenFailure(QWidget* editor, std::exception_ptr error, QString file, std::function<void()> onRetry)
{
    const auto catalogue = catalogueOf(editor);
    const AppLocalizations& l10n = *catalogue;
    const auto [title, message] = editFailureText(editor, std::move(error));
    auto* retry = new QPushButton(kit::asWritten(l10n.smRetry()));
    retry->setObjectName(QStringLiteral("editor-retry"));
    retry->setProperty("orvelButton", QStringLiteral("filled"));
    // Each button is also the context object of its connection, so the handler goes away together
    // with the button.
    QObject::connect(retry, &QPushButton::clicked, retry, [onRetry] { onRetry(); });
    auto* elsewhere = new QPushButton(kit::asWritten(l10n.uiActionOpenInAnotherApp()));
    elsewhere->setObjectName(QStringLiteral("editor-elsewhere"));
    QPointer<QWidget> context(editor);
    QObject::connect(elsewhere, &QPushButton::clicked, elsewhere, [context, file] {
        // The button holds the editor only weakly, so a click after the editor is gone does
        // nothing.
        if (context) {
            unawaited(openExternally(context, file), QStringLiteral("editor.openExternally"));
        }
    });
    // No parent is passed here; the caller has to place the returned view.
    return new EditorMessage(title, message, {retry, elsewhere});
}

void logEditOpened(QWidget* editor)
{
    // of returns a reference and so needs a scope to exist; find is the test for that.
    if (AppScope::find(editor)) {
        unawaited(AppScope::of(editor).events()->log(QStringLiteral("edit_opened")), QStringLiteral("UsageEvents.log"));
    }
}

} // namespace orvel
