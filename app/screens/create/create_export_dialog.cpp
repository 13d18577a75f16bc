/*
 * Builds the export dialog from the controller's current layout and runs its two slow actions as
 * coroutines. A click starts exportPdf or saveDraft, and both hand their real work to closeAfter,
 * which sets the busy state, awaits the work, and then either accepts the dialog or shows the
 * error. The coroutines are static and carry a QPointer because the dialog can be deleted while
 * they are suspended, so the pointer is tested again after an await before it is used.
 */
#include "screens/create/create_export_dialog.h"

#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/create/create_kinds.h"
#include "services/templates/template_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/library/file_actions.h"
#include "ui/theme/theme_scope.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The first page scaled to 150 pixels wide on white, framed.
class CreateExportThumb : public QWidget {
public:
    // The height follows the page's proportions: a page 600 wide and 800 high gives 150 by 200. A
    // width below 1 counts as 1, so a page without width cannot cause a division by zero.
    CreateExportThumb(TemplatePageDrawing page, QColor border) : _page(std::move(page)), _border(border)
    {
        setObjectName(QStringLiteral("create-export-thumb"));
        setFixedSize(150, int(std::lround(150 * _page.height / std::max(1.0, _page.width))));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        // The scale and the render hints are for the page picture only. Restoring the painter
        // before the frame is drawn keeps the frame's pen one pixel wide.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double factor = 150 / std::max(1.0, _page.width);
        painter.scale(factor, factor);
        _page.picture.play(&painter);
        painter.restore();
        painter.setPen(QPen(_border, 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    TemplatePageDrawing _page;
    QColor _border;
};

} // namespace

CreateExportDialog::CreateExportDialog(CreateEditorController* controller, SaveDraft saveAction, QWidget* parent)
    : QDialog(parent), _controller(controller), _saveDraft(std::move(saveAction))
{
    setObjectName(QStringLiteral("orvelDialog"));
    setFixedWidth(520);
    const AppLocalizations& l10n = l10nOf(parent);
    const OrvelColors& colors = OrvelThemeContext::colors(parent);
    auto* v = kit::column(this, {24, 24, 24, 24}, 16);
    v->addWidget(createDialogTitle(l10n.createExportTitle()));

    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    const auto& layout = controller->layout();
    // Without a layout, or with one that has no pages, the dialog opens without a thumbnail. A
    // missing layout also counts as 0 pages in the summary below.
    if (layout && !layout->pages.isEmpty()) {
        body->addWidget(new CreateExportThumb(layout->pages.first(), colors.hairline), 0, Qt::AlignTop);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(new PlainLabel(l10n.createFileName()));
    _name = new QLineEdit(controller->document().name);
    _name->setObjectName(QStringLiteral("create-export-name"));
    // The dialog opens with the keyboard in the name, ready to be typed over.
    _name->selectAll();
    setFocusProxy(_name);
    column->addWidget(_name);
    column->addSpacing(8);
    const TemplatePaper paper = controller->document().settings.paper;
    auto* summary = new PlainLabel(
        l10n.createExportSummary(paper == TemplatePaper::a4 ? l10n.createPaperA4() : l10n.createPaperLetter(),
                                 layout ? int(layout->pages.size()) : 0));
    summary->setObjectName(QStringLiteral("create-export-summary"));
    QFont small = summary->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    summary->setFont(small);
    column->addWidget(summary);
    column->addStretch();
    body->addLayout(column, 1);
    v->addLayout(body);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    auto* cancel = new QPushButton(kit::asWritten(l10n.uiCancel()));
    cancel->setObjectName(QStringLiteral("create-export-cancel"));
    cancel->setProperty("orvelButton", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* draft = new QPushButton(kit::asWritten(l10n.createSaveDraft()));
    draft->setObjectName(QStringLiteral("create-export-draft"));
    // The click handlers pass this guarded pointer on, since a coroutine can outlive the dialog
    // that started it.
    QPointer<CreateExportDialog> self(this);
    connect(draft, &QPushButton::clicked, this, [self] { QCoro::connect(CreateExportDialog::saveDraft(self), self.data(), [] {}); });
    _export = new QPushButton(kit::asWritten(l10n.createExportAction()));
    _export->setObjectName(QStringLiteral("create-export-pdf"));
    _export->setProperty("orvelButton", QStringLiteral("filled"));
    connect(_export, &QPushButton::clicked, this, [self] { QCoro::connect(CreateExportDialog::exportPdf(self), self.data(), [] {}); });
    // Enter exports, from the name field as from anywhere in the dialog.
    _export->setDefault(true);
    for (QPushButton* b : {cancel, draft, _export}) {
        actions->addWidget(b);
        _buttons.append(b);
    }
    v->addLayout(actions);
}

// The typed name without surrounding spaces; a blank field gives the localised untitled name, so
// neither the PDF nor the draft gets an empty one.
QString CreateExportDialog::fileName() const
{
    const QString name = _name->text().trimmed();
    return name.isEmpty() ? l10nOf(this).createUntitled() : name;
}

// The export button shows the working text for either action, so saving a draft changes its label
// too.
void CreateExportDialog::setBusy(bool busy)
{
    _busy = busy;
    for (QPushButton* b : _buttons) {
        b->setEnabled(!busy);
    }
    _export->setText(kit::asWritten(busy ? l10nOf(this).uiWorking() : l10nOf(this).createExportAction()));
}

QCoro::Task<void> CreateExportDialog::exportPdf(QPointer<CreateExportDialog> self)
{
    return closeAfter(std::move(self), &CreateExportDialog::writePdf);
}

// Entered from closeAfter, which has just checked the dialog and the controller, so both are used
// unchecked up to the first await.
QCoro::Task<void> CreateExportDialog::writePdf(QPointer<CreateExportDialog> self)
{
    const QString name = self->fileName();
    self->_controller->rename(name);
    CreateLayout layout = self->_controller->layoutForExport();
    TemplateService* templates = AppScope::of(self).templates();
    auto writing = templates->createFromDrawings(layout.pages, name);
    // The coroutine frame would otherwise keep its own list of page drawings until the whole task
    // ends, through the writing and the save to the device.
    layout.pages.clear();
    const TemplatePdfResult result = co_await std::move(writing);
    if (!self) {
        co_return;
    }
    // Recorded before the file is offered for saving, so writtenFile() names the PDF even if that
    // later step fails.
    self->_written = result.file;
    auto saving = saveToDevice(QPointer<QWidget>(self.data()), result.file);
    co_await saving;
}

QCoro::Task<void> CreateExportDialog::saveDraft(QPointer<CreateExportDialog> self)
{
    return closeAfter(std::move(self), &CreateExportDialog::writeDraft);
}

// The rename comes first so that the save callback runs with the typed name already given to the
// controller. An exception from the callback travels through the await to closeAfter.
QCoro::Task<void> CreateExportDialog::writeDraft(QPointer<CreateExportDialog> self)
{
    self->_controller->rename(self->fileName());
    auto saving = self->_saveDraft();
    co_await saving;
}

QCoro::Task<void> CreateExportDialog::closeAfter(QPointer<CreateExportDialog> self, Work work)
{
    // The busy test stops a second action from starting while one is awaited, and the controller
    // test covers an editor that went away while the dialog stayed open.
    if (!self || self->_busy || !self->_controller) {
        co_return;
    }
    self->setBusy(true);
    // The error is kept here because co_await is not allowed inside a catch handler; the error
    // dialog has to be awaited after the block.
    std::exception_ptr error;
    try {
        auto working = work(self);
        co_await working;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!error) {
        self->accept();
        co_return;
    }
    // After a failure the dialog stays open with its buttons enabled again, so the user can retry
    // or cancel.
    self->setBusy(false);
    auto showing = showErrorDialog(QPointer<QWidget>(self.data()), error);
    co_await showing;
}

// With no context or controller the task completes at once, showing nothing and never calling
// saveDraft.
QCoro::Task<void> showCreateExportDialog(QPointer<QWidget> context, CreateEditorController* controller,
                                         CreateExportDialog::SaveDraft saveDraft)
{
    if (!context || !controller) {
        co_return;
    }
    auto* dialog = new CreateExportDialog(controller, std::move(saveDraft), context);
    auto* overlay = new DialogOverlay(context->window(), dialog, true);
    auto closing = overlay->waitClosed();
    co_await std::move(closing);
}

} // namespace orvel
