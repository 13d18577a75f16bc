/*
 * Runs the shared part of a screen that turns a list of pictures into a PDF: adding pictures,
 * choosing the layout, naming, saving and building the common controls. Most changes of state end
 * in rebuild(), which the subclass writes with takeDown(), the build methods and mount(). The page
 * list, the layout and the saved result decide together what the button does and whether leaving
 * needs a question. Saving copies what it needs into a request, runs it as a job of the busy
 * state, and puts the written file back into the screen. takeDown() must come before
 * buildNameField(), since both use the default name of the build on show.
 */
#include "screens/pdf/image_pages_tool_state.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/pdf/labeled_field.h"
#include "screens/pdf/route_back.h"
#include "services/jobs/job_context.h"
#include "services/pdf/image_pages_runners.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/notice_host.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/option_group.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/segment_track.h"
#include "ui/navigation/route.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QDateTime>
#include <QLineEdit>
#include <QTimer>

#include <utility>

namespace orvel {

// The initializers depend on the order of the members: _kind is filled first because the editor
// and the leave guard take their texts from it, and _busy comes before the editor that is given
// its address.
ImagePagesToolState::ImagePagesToolState(Kind kind, BusyState::Hooks hooks, QWidget* parent)
    : QWidget(parent), _kind(std::move(kind)), _busy(this,
                                                     [this, hooks = std::move(hooks)]() mutable {
                                                         // Replaces a clearResult the subclass may have set,
                                                         // so the saved file is forgotten through this one
                                                         // place.
                                                         hooks.clearResult = [this] { _result.reset(); };
                                                         return std::move(hooks);
                                                     }()),
      _editor(
          this, &_busy, [this] { rebuild(); }, _kind.removedText, _kind.ownsSources),
      _leave(
          this, [this] { return _busy.busy() || _adding; }, [this] { return !_result && !pages().isEmpty(); },
          _kind.leaveQuestion),
      _frame(this)
{
    connect(&_busy, &BusyState::busyChanged, this, [this](bool) { rebuild(); });
}

ImagePagesToolState::~ImagePagesToolState()
{
    // A running job may still read the pages' pictures: they are left to it.
    if (!_busy.busy()) {
        _editor.discardAll();
    }
    _frame.tearDown();
}

int ImagePagesToolState::pageCount() const
{
    // Rounds up, so a partly filled sheet counts: 5 pictures at 4 to a sheet give (5 + 3) / 4 = 2,
    // and no pictures give 3 / 4 = 0.
    return (int(pages().size()) + _perPage - 1) / _perPage;
}

QString ImagePagesToolState::today()
{
    // The clock is read once, so date and time belong to the same moment even around midnight. The
    // time takes a dot because the text goes into a file name, where some systems refuse a colon.
    const QDateTime now = QDateTime::currentDateTime();
    return QStringLiteral("%1-%2-%3 %4.%5")
        .arg(now.date().year())
        .arg(now.date().month(), 2, 10, QLatin1Char('0'))
        .arg(now.date().day(), 2, 10, QLatin1Char('0'))
        .arg(now.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(now.time().minute(), 2, 10, QLatin1Char('0'));
}

void ImagePagesToolState::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _leave.install();
    _frame.shown([this] { rebuild(); });
}

void ImagePagesToolState::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    _frame.changed(event, [this] { rebuild(); });
}

void ImagePagesToolState::setPerPage(int perPage)
{
    // Choosing the layout already set returns here too, so it does not count as an edit.
    if (_busy.busy() || (perPage != 1 && perPage != 2 && perPage != 4 && perPage != 6) || perPage == _perPage) {
        return;
    }
    _busy.edited([&] { _perPage = perPage; });
    rebuild();
}

QCoro::Task<void> ImagePagesToolState::save()
{
    if (pages().isEmpty() || _adding || _busy.busy()) {
        co_return;
    }
    // The live field wins over _name, which serves when no field exists. A name of spaces only
    // trims to nothing and gets the default, with the time of saving instead of the first build's.
    QString name = (_nameField ? _nameField->text() : _name).trimmed();
    if (name.isEmpty()) {
        name = _kind.defaultName(l10nOf(this), today());
    }
    QPointer<ImagePagesToolState> self(this);
    AppServices& services = AppScope::of(this);
    ImageService* images = services.images();
    PdfService* pdf = services.pdf();
    ImagePagesPdfRequest request;
    request.images = _editor.files();
    request.perPage = _perPage;
    request.name = name;
    request.folder = _kind.folder;
    // The job captures the services and a copy of the request, not the screen, so later edits of
    // the list cannot change what it was asked to write.
    std::function<JobTask<ImagePagesPdfResult>(JobContext)> start = [images, pdf, request](JobContext job) {
        return runImagePagesPdf(images, pdf, request, std::move(job));
    };
    std::function<void(ImagePagesPdfResult)> keep = [self](ImagePagesPdfResult written) {
        self->savedTo(written.file);
        // From here the leave guard no longer sees unsaved pages, even if some pictures were left
        // out. It is set before rebuild() so that the new build can show the file.
        self->_result = written.file;
        self->rebuild();
        if (!written.leftOut.isEmpty()) {
            showSnack(QPointer<QWidget>(self.data()),
                      written.leftOut.join(QStringLiteral(", ")) + QStringLiteral(": ") + written.reason);
        }
    };
    QCoro::Task<bool> running = _busy.runKeeping(std::move(start), std::move(keep));
    co_await std::move(running);
}

// Static, with the screen held by a QPointer, because the screen can be destroyed while the pick
// is awaited. It must still exist at the call. pick is taken by value, so its captures live in the
// coroutine until the end.
QCoro::Task<QStringList> ImagePagesToolState::picked(QPointer<ImagePagesToolState> self,
                                                     std::function<QCoro::Task<QStringList>()> pick)
{
    self->setAdding(true);
    self->rebuild();
    QStringList files;
    std::exception_ptr failure;
    try {
        QCoro::Task<QStringList> picking = pick();
        files = co_await std::move(picking);
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch block; success and failure
        // then share the steps below.
        failure = std::current_exception();
    }
    if (!self) {
        co_return files;
    }
    // Must come before rebuild(): mount() gives the save button no action while _adding holds.
    self->setAdding(false);
    self->rebuild();
    // A cancelled import is no error.
    if (failure && !isCancellation(failure)) {
        co_await showErrorDialog(QPointer<QWidget>(self.data()), failure);
    }
    co_return files;
}

std::optional<QString> ImagePagesToolState::takeDown()
{
    // The default name is not the user's: it is given again in the language of the next build.
    if (_nameField) {
        // Compared with the default of the build being taken down. An untouched name is stored as
        // empty, and so is a field the user cleared, which therefore shows the default again.
        const QString text = _nameField->text();
        _name = text == _defaultName ? QString() : text;
    }
    return _frame.takeDown(true);
}

QWidget* ImagePagesToolState::buildNameField()
{
    // The default keeps the time of the first build.
    if (_defaultStamp.isEmpty()) {
        _defaultStamp = today();
    }
    // Overwrites the text takeDown() compares with. Were the old field read after this in a new
    // language, its old default would pass for a typed name.
    _defaultName = _kind.defaultName(l10nOf(this), _defaultStamp);
    auto* name = new LabeledField(l10nOf(this).pdfScanPdfName(), _name.isEmpty() ? _defaultName : _name,
                                  QStringLiteral(".pdf"));
    _nameField = name->field();
    _nameField->setObjectName(_kind.prefix + QStringLiteral("Name"));
    // textEdited fires for the user's typing only, not for text set by code, so filling in the
    // default never makes it the user's name.
    connect(_nameField, &QLineEdit::textEdited, this, [this](const QString& text) { _name = text; });
    return name;
}

QWidget* ImagePagesToolState::buildLayoutGroup()
{
    const AppLocalizations& l10n = l10nOf(this);
    QPointer<ImagePagesToolState> self(this);
    const SegmentTrack::Entries entries{
        {1, l10n.pdfImgPerPage(1)}, {2, l10n.pdfImgPerPage(2)}, {4, l10n.pdfImgPerPage(4)}, {6, l10n.pdfImgPerPage(6)}};
    auto* layoutChoice = new ChoiceSegments(_perPage, entries, [self](QVariant value) {
        // Waits for the next turn of the event loop, because setPerPage() rebuilds the screen and
        // would take down this control while its own callback is still running.
        QTimer::singleShot(0, self, [self, n = value.toInt()] {
            if (self) {
                self->setPerPage(n);
            }
        });
    });
    layoutChoice->setObjectName(_kind.prefix + QStringLiteral("PerPage"));
    // Computed once for this build; the rebuild() after a layout change brings the new count.
    auto* count = new KitLabel(l10n.pdfImgPageCount(pageCount()), kit::smallStyle);
    count->setObjectName(_kind.prefix + QStringLiteral("PageCount"));
    return new OptionGroup(l10n.pdfImgLayoutTitle(), QString(), {layoutChoice, count});
}

void ImagePagesToolState::mount(ToolScaffoldOptions o, std::optional<QString> dismissed, QString buttonName)
{
    AppServices& services = AppScope::of(this);
    QPointer<ImagePagesToolState> self(this);
    std::function<void()> action;
    // The same conditions save() checks, fixed at build time: after pages are added or removed,
    // the button is right only once the screen is rebuilt.
    if (!pages().isEmpty() && !_adding) {
        action = [self] {
            if (self) {
                unawaited(self->save(), QStringLiteral("ImagePagesToolState.save"));
            }
        };
    }
    _button = new PrimaryButton(l10nOf(this).pdfScanSaveAsPdf(), action, KitIcon::pdf, _busy.busy());
    if (!buttonName.isEmpty()) {
        _button->setObjectName(buttonName);
    }
    o.primaryAction = _button;
    o.dismissedResult = dismissed;
    o.onBack = routeBack(this, QStringLiteral("ImagePagesToolState.back"));
    _frame.mount(
        new ToolScaffold(std::move(o), {services.jobs(), services.pdf(), services.storage()}, Route::of(this)));
}

} // namespace orvel
