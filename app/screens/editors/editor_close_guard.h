#pragma once
// Keeps an editor from being left behind its user's back: every request to
// pop its page (Back, closing the tab, Ctrl+W) goes to the editor's own leave
// action instead, and closing the window waits for a save that is running.
// The editor answers the frame's unsaved-work questions through it (unsaved,
// confirmLeave), which every other way out of the window asks. With a
// settle action it also holds the editor's unsaved work (UnsavedWork): asked
// to settle, the editor runs its save-or-discard question.
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvel {

class EditorCloseGuard : public QObject {
    Q_OBJECT
public:
    EditorCloseGuard(QWidget* editor, std::function<bool()> dirty, std::function<bool()> saving,
                     std::function<void()> leave, std::function<QCoro::Task<void>()> settle = {});
    ~EditorCloseGuard() override;

    // Once the editor is on its route and in its window (each show); true
    // the first time, when the editor opens its file.
    bool attach();
    // The save flow ended: a window close that waited for it goes on.
    void savingEnded();
    // Changes not saved, and no save running that would keep them.
    bool unsaved() const;
    // The discard question; true when the user lets the changes go.
    QCoro::Task<bool> confirmLeave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _editor;
    QPointer<QWidget> _window;
    std::function<bool()> _dirty;
    std::function<bool()> _saving;
    std::function<void()> _leave;
    bool _attached = false;
    bool _closeAfterSave = false;
};

} // namespace orvel
