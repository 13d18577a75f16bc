/*
 * Keeps one page mounted in a screen's layout and swaps it for a new one while the option widgets
 * live on. takeDown removes the old page, options returns the kept widgets or makes them, and a
 * mount call puts up the next page. The rebuild itself is the caller's function, run by shown and
 * changed.
 */
#include "ui/scaffold/tool_frame.h"

#include "ui/flow/done_scope.h"
#include "ui/kit/box_layout.h"
#include "ui/scaffold/frame_changes.h"

#include <QVBoxLayout>
#include <QWidget>

#include <utility>

namespace orvel {

ToolFrame::ToolFrame(QWidget* screen) : _screen(screen)
{
    kit::column(screen, {}, 0);
}

void ToolFrame::tearDown()
{
    // The options are moved out before the page goes: deleting a page deletes its children, and
    // qDeleteAll would then free them a second time.
    for (QWidget* option : std::as_const(_options)) {
        option->setParent(_screen);
    }
    delete _mounted;
    qDeleteAll(std::exchange(_options, {}));
    _optionsBuilt = false;
}

bool ToolFrame::buildNow()
{
    // A hidden screen is not built now; the flag makes shown() run the rebuild later.
    _rebuildOnShow = !_screen->isVisible();
    return !_rebuildOnShow;
}

void ToolFrame::keepOptions()
{
    for (QWidget* option : std::as_const(_options)) {
        option->hide();
        option->setParent(_screen);
    }
}

std::optional<QString> ToolFrame::takeDown(bool always)
{
    keepOptions();
    std::optional<QString> dismissed;
    if (_mounted) {
        // The result a user put away stays away when the frame is made again for a new language.
        if (ToolScaffold* shown = scaffold(); shown && (_relabel || always)) {
            dismissed = shown->doneScope()->dismissedKey();
        }
        _screen->layout()->removeWidget(_mounted);
        delete _mounted;
    }
    // Only a relabel discards the options here; otherwise the next page gets the same widgets with
    // their state. The flag is cleared even when no options were built, so it cannot affect a
    // later call.
    if (std::exchange(_relabel, false) && _optionsBuilt) {
        qDeleteAll(std::exchange(_options, {}));
        _optionsBuilt = false;
    }
    return dismissed;
}

const QList<QWidget*>& ToolFrame::options(const std::function<QList<QWidget*>()>& make)
{
    if (!_optionsBuilt) {
        _options = make();
        _optionsBuilt = true;
    }
    return _options;
}

bool ToolFrame::dropOptions()
{
    if (!_optionsBuilt) {
        return false;
    }
    keepOptions();
    for (QWidget* option : std::exchange(_options, {})) {
        // Deletion waits for the event loop, so this may run from within an option's own signal.
        option->deleteLater();
    }
    _optionsBuilt = false;
    return true;
}

void ToolFrame::mount(ToolScaffoldOptions options, ToolScaffoldServices services)
{
    _mounted = ToolScaffold::mountOn(_screen, std::move(options), services);
}

void ToolFrame::mount(ToolScaffold* scaffold)
{
    mountPage(scaffold);
}

void ToolFrame::mountPage(QWidget* page)
{
    _mounted = page;
    _screen->layout()->addWidget(page);
}

void ToolFrame::shown(const std::function<void()>& rebuild)
{
    if (!_mounted || _rebuildOnShow) {
        rebuild();
    }
}

void ToolFrame::changed(QEvent* event, const std::function<void()>& rebuild)
{
    // A queued restyle keeps a reference to _restyleQueued, so the frame must stay in place as
    // long as its screen can still run that timer.
    rebuildOnChange(_screen, event, bool(_mounted), _relabel, _restyleQueued, rebuild);
}

} // namespace orvel
