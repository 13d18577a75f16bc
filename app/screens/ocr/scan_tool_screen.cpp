/*
 * Keeps a tool screen's frame in step with its state: a busy change, a first show or a change
 * event ends in rebuild(), which takes the old frame down, asks the subclass for its sections and
 * mounts a new one. Picked or photographed files come in through use(), and saving or sharing text
 * goes out through the scan helpers. Since a rebuild can destroy the control that caused it,
 * actions from controls are put off with later(), and coroutines hold the screen through a
 * QPointer.
 */
#include "screens/ocr/scan_tool_screen.h"

#include "core/async_tasks.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "screens/ocr/scan_widgets.h"
#include "services/platform/picker_service.h"
#include "services/scan/scan_export_service.h"
#include "services/scan/scan_tool_runners.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/primary_button.h"

#include <QApplication>
#include <QTimer>

namespace orvel {

namespace {

BusyState::Hooks clearingHooks(std::function<void()> clear)
{
    BusyState::Hooks hooks;
    hooks.clearResult = clear;
    return hooks;
}

} // namespace

ScanToolScreen::ScanToolScreen(ToolId tool, QWidget* parent)
    : QWidget(parent), _busy(this, clearingHooks([this] { clearResult(); })), _tool(AppTool::byId(tool)), _frame(this)
{
    // The new busy value is ignored because rebuild() makes controls that read _busy themselves,
    // as makePrimary() and photoInput() do.
    connect(&_busy, &BusyState::busyChanged, this, [this](bool) { rebuild(); });
}

ScanToolScreen::~ScanToolScreen()
{
    // The frame goes first, so its fields hand their editors back while the
    // screen is whole.
    _frame.tearDown();
}

// A null input gives none. The image is asked for only when no PDF came, so with both present the
// image is not taken here.
std::optional<QString> ScanToolScreen::pdfOrImageInput(ToolInput* input)
{
    if (!input) {
        return std::nullopt;
    }
    if (std::optional<QString> pdf = input->take(FileKind::pdf)) {
        return pdf;
    }
    return input->take(FileKind::image);
}

// The busy state is read once, at construction; a later change shows because busyChanged builds a
// new button.
PrimaryButton* ScanToolScreen::makePrimary(const QString& label, std::function<void()> onPressed, KitIcon icon)
{
    _button = new PrimaryButton(label, std::move(onPressed), icon, _busy.busy());
    return _button;
}

OcrService* ScanToolScreen::ocrService() const
{
    return AppScope::of(this).ocr();
}

// The timer's closure holds its own copy of act, so it still runs after the control and its
// handler are gone. The QPointer is tested when the timer fires because act may hold a bare this,
// as in photoInput().
std::function<void()> ScanToolScreen::later(std::function<void()> act)
{
    QPointer<ScanToolScreen> self(this);
    return [self, act = std::move(act)] {
        QTimer::singleShot(0, self, [self, act] {
            if (self) {
                act();
            }
        });
    };
}

QCoro::Task<void> ScanToolScreen::saveText(QString text, QString source, std::function<void(const QString&)> keep)
{
    ScanExportService* exports = AppScope::of(this).scanExport();
    QCoro::Task<void> running =
        runKeeping(&runScanText, exports, ScanTextRequest{std::move(text), std::move(source)}, std::move(keep));
    co_await std::move(running);
}

void ScanToolScreen::shareText(const QString& text, const QString& where)
{
    try {
        shareScanText(this, text);
    } catch (...) {
        // current_exception() has to be taken inside the catch block; the dialog then runs on by
        // itself while this method returns.
        unawaited(showErrorDialog(this, std::current_exception()), where);
    }
}

void ScanToolScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _frame.shown([this] { rebuild(); });
}

void ScanToolScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    _frame.changed(event, [this] { rebuild(); });
}

// The order matters: focus is noted before the old frame goes, sections() runs only after
// takeDown(), and built() comes last, once the new frame is mounted and focus is restored.
void ScanToolScreen::rebuild()
{
    if (!_frame.buildNow()) {
        return;
    }
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = l10nOf(this);

    // The focused editor, when it is one of the screen's own (it survives).
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused)) {
        focused = nullptr;
    }
    // A result put away stays away however the frame is made again.
    const std::optional<QString> dismissed = _frame.takeDown(true);

    ToolScaffoldOptions options = sections(l10n);
    options.title = _tool.title(l10n);
    options.tool = _tool;
    options.dismissedResult = dismissed;
    _frame.mount(std::move(options), {services.jobs(), services.pdf(), services.storage()});
    // An editor that no new field took up stays hidden in its home (ScanText::giveBack), so
    // ancestry alone is not enough and visibility is tested too.
    if (focused && isAncestorOf(focused) && focused->isVisible()) {
        focused->setFocus();
    }
    built();
}

// The QPointer is made before the wait because the screen may close during it. No file chosen
// leaves the current input untouched.
QCoro::Task<void> ScanToolScreen::useChosen(QCoro::Task<std::optional<QString>> choosing)
{
    QPointer<ScanToolScreen> self(this);
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (chosen && self) {
        self->use(*chosen);
    }
}

QCoro::Task<void> ScanToolScreen::choose()
{
    return useChosen(AppScope::of(this).picker()->image());
}

QCoro::Task<void> ScanToolScreen::take()
{
    return useChosen(takeScanPhoto(this));
}

QList<QWidget*> ScanToolScreen::photoInput(const QString& title, const std::optional<QString>& photo)
{
    // metaObject() is virtual, so the log names the concrete screen class, followed by .choose or
    // .take.
    const QString where = QString::fromLatin1(metaObject()->className());
    QPointer<ScanToolScreen> self(this);
    return scanPhotoInput(
        this, title, !busy(), photo, later([this, where] { unawaited(choose(), where + QStringLiteral(".choose")); }),
        later([this, where] { unawaited(take(), where + QStringLiteral(".take")); }), [self](QString file) {
            QTimer::singleShot(0, self, [self, file] {
                if (self) {
                    self->use(file);
                }
            });
        });
}

} // namespace orvel
