#include "screens/ocr/scan_tool_screen.h"

#include "app_scope.h"
#include "app_services.h"
#include "screens/pdf/frame_changes.h"
#include "ui/catalogue_of.h"
#include "ui/flow/done_scope.h"
#include "ui/flow/tool_input.h"
#include "ui/kit/primary_button.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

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
    : QWidget(parent), _busy(this, clearingHooks([this] { clearResult(); })), _tool(AppTool::byId(tool))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&_busy, &BusyState::busyChanged, this, [this](bool) { rebuild(); });
}

ScanToolScreen::~ScanToolScreen()
{
    // The frame goes first, so its fields hand their editors back while the
    // screen is whole.
    delete _scaffold;
}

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

PrimaryButton* ScanToolScreen::makePrimary(const QString& label, std::function<void()> onPressed, KitIcon icon)
{
    _button = new PrimaryButton(label, std::move(onPressed), icon, _busy.busy());
    return _button;
}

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

void ScanToolScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_scaffold || _rebuildOnShow) {
        rebuild();
    }
}

void ScanToolScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    rebuildOnChange(this, event, _scaffold, _relabel, _restyleQueued, [this] { rebuild(); });
}

void ScanToolScreen::rebuild()
{
    if (!isVisible()) {
        _rebuildOnShow = true;
        return;
    }
    _rebuildOnShow = false;
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = l10nOf(this);

    // The focused editor, when it is one of the screen's own (it survives).
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused)) {
        focused = nullptr;
    }
    std::optional<QString> dismissed;
    if (_scaffold) {
        dismissed = _scaffold->doneScope()->dismissedKey();
        layout()->removeWidget(_scaffold);
        delete _scaffold;
    }
    _relabel = false;

    ToolScaffoldOptions options = sections(l10n);
    options.title = _tool.title(l10n);
    options.tool = _tool;
    options.dismissedResult = dismissed;
    _scaffold = ToolScaffold::mountOn(this, std::move(options), {services.jobs(), services.pdf(), services.storage()});
    if (focused && isAncestorOf(focused) && focused->isVisible()) {
        focused->setFocus();
    }
    built();
}

} // namespace orvel
