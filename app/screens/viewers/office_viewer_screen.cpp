/*
 * Turns an office file into a PDF through a loader and shows the result in a child viewer, with
 * one frame for waiting, failure and content. The first show event calls load(), which swaps in a
 * new cancel token and starts loadOn; that coroutine ends in showPdf or in the frame's failure
 * state. The token does two jobs: it tells the loader to stop, and it tells a resumed load that it
 * has been superseded. The free functions below build the title-bar actions and save the PDF, and
 * hold the screen only through a QPointer.
 */
#include "screens/viewers/office_viewer_screen.h"
#include "screens/editors/edit_action_bar.h"

#include "core/async_tasks.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/pdf/pdf_viewer_screen.h"
#include "screens/viewers/slide_viewer_screen.h"
#include "screens/viewers/viewer_actions.h"
#include "services/library/storage_service.h"
#include "services/office/office_preview_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/round_icon_button.h"

#include <QFileInfo>
#include <QPainter>

namespace orvel {

namespace {

// The loader used when the constructor gets an empty one. A context that is gone or has no scope
// ends in JobCancelled, which loadOn catches like any other error.
QCoro::Task<QString> previewPdfOf(QPointer<QWidget> context, QString source, std::shared_ptr<CancelToken> token)
{
    if (!context || !AppScope::find(context)) {
        throw JobCancelled();
    }
    QCoro::Task<QString> converting = AppScope::of(context).officePreview()->pdfFor(std::move(source), std::move(token));
    auto result = co_await std::move(converting);
    co_return result;
}

} // namespace

// Members are initialised in declaration order, so _frame comes after _file and _type and may read
// them; the parameter file is already moved from by then.
OfficeViewerScreen::OfficeViewerScreen(QString file, DocumentType type, PdfLoader loader, QWidget* parent)
    : QWidget(parent), _file(std::move(file)), _type(type),
      _loader(loader ? std::move(loader) : PdfLoader(&previewPdfOf)), _cancel(std::make_shared<CancelToken>()),
      _frame(new ViewerLoadFrame(this, _file, _type, _type == DocumentType::pptx, slowAfterMs, [this] { load(); }))
{
    setObjectName(QStringLiteral("OfficeViewerScreen"));
}

OfficeViewerScreen::~OfficeViewerScreen()
{
    // A running load holds its own reference to the token, so the cancellation reaches it even
    // though the screen's members are about to go.
    _cancel->cancel();
}

OfficeViewerScreen::ViewState OfficeViewerScreen::viewState() const
{
    return _pdf ? ViewState::shown : _frame->error() ? ViewState::failed : ViewState::loading;
}

void OfficeViewerScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again each time the screen is hidden and shown. Only the first starts a
    // conversion; a retry calls load() directly.
    if (!_started) {
        _started = true;
        load();
    }
}

void OfficeViewerScreen::load()
{
    // The old token is cancelled before it is replaced. The earlier loadOn still holds that one,
    // so it sees the cancellation and not the state of the new token.
    _cancel->cancel();
    _cancel = std::make_shared<CancelToken>();
    _pdf.reset();
    _frame->wait();
    unawaited(loadOn(this, _loader, _cancel, _file), QStringLiteral("OfficeViewerScreen.load"));
}

QCoro::Task<void> OfficeViewerScreen::loadOn(QPointer<OfficeViewerScreen> self, PdfLoader loader,
                                             std::shared_ptr<CancelToken> token, QString file)
{
    std::optional<QString> pdf;
    std::exception_ptr error;
    try {
        QCoro::Task<QString> loading = loader(QPointer<QWidget>(self.data()), std::move(file), token);
        pdf = co_await std::move(loading);
    } catch (...) {
        error = std::current_exception();
    }
    // A load this screen gave up (a retry, leaving) shows nothing.
    if (!self || token->isCancelled()) {
        co_return;
    }
    self->_frame->settle();
    // pdf has a value exactly when the loader returned, so past this block error is set.
    if (pdf) {
        self->showPdf(*pdf);
        co_return;
    }
    // A cancellation the screen did not ask for is a failure like any other.
    self->_frame->fail(error);
}

void OfficeViewerScreen::showPdf(const QString& pdf)
{
    _pdf = pdf;
    const QString title = QFileInfo(_file).fileName();
    if (_type == DocumentType::pptx) {
        SlideViewerOptions options;
        options.pdf = pdf;
        options.title = title;
        // The slide viewer calls this function again at each refresh of its title bar, so it keeps
        // copies of the values and takes the context as a parameter.
        const QString source = _file;
        const DocumentType type = _type;
        options.actions = [source, pdf, type](QWidget* context, QList<QWidget*> leading) {
            return officeViewerActions(context, source, pdf, type, std::move(leading));
        };
        options.bottomBar = makeEditSlot(_file, _type);
        _viewer = new SlideViewerScreen(std::move(options));
    } else {
        PdfViewerOptions options;
        options.file = pdf;
        options.title = title;
        options.actions = officeViewerActions(this, _file, pdf, _type);
        options.bottomBar = makeEditSlot(_file, _type);
        _viewer = new PdfViewerScreen(std::move(options));
    }
    _frame->show(_viewer);
}

void OfficeViewerScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

QList<QWidget*> officeViewerActions(QWidget* context, const QString& source, const QString& pdf, DocumentType type,
                                    QList<QWidget*> leading)
{
    QPointer<QWidget> where(context);
    auto* save = new RoundIconButton(KitIcon::pdf, catalogueOf(context)->viewerSaveAsPdf(), [where, source, pdf] {
        if (where) {
            unawaited(saveConvertedPdf(where, source, pdf), QStringLiteral("saveConvertedPdf"));
        }
    }, false, 36);
    save->setObjectName(QStringLiteral("ViewerSaveAsPdf"));
    save->setAccessibleName(save->toolTip());
    leading << save;
    return viewerActions(context, source, type, std::move(leading));
}

QCoro::Task<void> saveConvertedPdf(QPointer<QWidget> context, QString source, QString pdf)
{
    if (!context || !AppScope::find(context)) {
        co_return;
    }
    StorageService* storage = AppScope::of(context).storage();
    try {
        // completeBaseName cuts only the last suffix: "report.v2.docx" is saved as
        // "report.v2.pdf".
        JobTask<QString> copying = storage->copyInto(pdf, QStringLiteral("PDFs"),
                                                     QFileInfo(source).completeBaseName() + QStringLiteral(".pdf"));
        const QString saved = co_await std::move(copying);
        // The screen may have closed during the copy. The file is saved all the same and only the
        // notice is dropped.
        if (context) {
            showSnack(context, catalogueOf(context)->uiSavedFile(QFileInfo(saved).fileName()));
        }
    } catch (...) {
        if (context) {
            unawaited(showErrorDialog(context, std::current_exception()), QStringLiteral("saveConvertedPdf.error"));
        }
    }
}

} // namespace orvel
