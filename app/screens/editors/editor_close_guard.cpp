#include "screens/editors/editor_close_guard.h"

#include "core/async_tasks.h"
#include "screens/editors/edit_save.h"
#include "ui/frames/unsaved_work.h"
#include "ui/navigation/route.h"

#include <QCloseEvent>
#include <QTimer>

namespace orvel {

EditorCloseGuard::EditorCloseGuard(QWidget* editor, std::function<bool()> dirty, std::function<bool()> saving,
                                   std::function<void()> leave, std::function<QCoro::Task<void>()> settle)
    : QObject(editor)
    , _editor(editor)
    , _dirty(std::move(dirty))
    , _saving(std::move(saving))
    , _leave(std::move(leave))
{
    if (settle) {
        UnsavedWork::add(this, [dirtyNow = _dirty, savingNow = _saving] {
            return dirtyNow && dirtyNow() && !(savingNow && savingNow());
        }, std::move(settle));
    }
}

EditorCloseGuard::~EditorCloseGuard()
{
    if (_window) {
        _window->removeEventFilter(this);
    }
}

bool EditorCloseGuard::attach()
{
    if (!_editor) {
        return false;
    }
    const bool first = !_attached;
    _attached = true;
    if (Route* route = Route::of(_editor)) {
        QPointer<EditorCloseGuard> self(this);
        route->setPopGuard([self]() -> QCoro::Task<bool> {
            // The editor decides (and asks); the request itself never pops it.
            if (self && self->_leave) {
                QTimer::singleShot(0, self.data(), [self] {
                    if (self && self->_leave) {
                        self->_leave();
                    }
                });
            }
            co_return !self;
        });
    }
    QWidget* window = _editor->window();
    if (window != _window) {
        if (_window) {
            _window->removeEventFilter(this);
        }
        _window = window;
        if (_window && _window != _editor) {
            _window->installEventFilter(this);
        }
    }
    return first;
}

void EditorCloseGuard::savingEnded()
{
    if (_closeAfterSave && _window) {
        _closeAfterSave = false;
        QTimer::singleShot(0, _window.data(), [window = _window] {
            if (window) {
                window->close();
            }
        });
    }
}

bool EditorCloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Close && !_allowed && _editor) {
        if (_saving && _saving()) {
            _closeAfterSave = true;
            event->ignore();
            return true;
        }
        if (_dirty && _dirty()) {
            event->ignore();
            askThenClose();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void EditorCloseGuard::askThenClose()
{
    if (_asking) {
        return;
    }
    _asking = true;
    QPointer<EditorCloseGuard> self(this);
    auto run = [](QPointer<EditorCloseGuard> guard) -> QCoro::Task<void> {
        auto asking = confirmDiscardEdits(guard ? guard->_editor : QPointer<QWidget>());
        const bool yes = co_await asking;
        if (!guard) {
            co_return;
        }
        guard->_asking = false;
        if (yes && guard->_window) {
            guard->_allowed = true;
            guard->_window->close();
        }
    };
    unawaited(run(self), QStringLiteral("EditorCloseGuard.close"));
}

} // namespace orvel
