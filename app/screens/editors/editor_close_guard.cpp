/*
 * Turns requests to leave an editor into calls of the editor's own leave action, and holds back a
 * window close while a save runs. attach hooks the guard to the route and the top-level window and
 * may be repeated, since the window can change between shows. A close that was held back is
 * remembered and repeated by savingEnded.
 */
#include "screens/editors/editor_close_guard.h"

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
        // The question works on copies of the callbacks, without touching the guard. No dirty
        // callback means nothing is unsaved; no saving callback means no save is running.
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
                // Deferred so that the pop request gets its answer before the editor starts
                // leaving.
                QTimer::singleShot(0, self.data(), [self] {
                    if (self && self->_leave) {
                        self->_leave();
                    }
                });
            }
            // False while the guard lives, which refuses the pop; true once it is gone, so the
            // route is not stuck.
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
        // Cleared before the close is queued, so one held request leads to one close.
        _closeAfterSave = false;
        QTimer::singleShot(0, _window.data(), [window = _window] {
            if (window) {
                window->close();
            }
        });
    }
}

bool EditorCloseGuard::unsaved() const
{
    return _editor && _dirty && _dirty() && !(_saving && _saving());
}

QCoro::Task<bool> EditorCloseGuard::confirmLeave()
{
    return confirmDiscardEdits(_editor);
}

bool EditorCloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    // Unsaved changes are the frame's question (the window asks every
    // screen); a save still running holds the window until it ends.
    if (watched == _window && event->type() == QEvent::Close && _editor && _saving && _saving()) {
        // Remembered for savingEnded, because the ignored event will not come again by itself.
        _closeAfterSave = true;
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvel
