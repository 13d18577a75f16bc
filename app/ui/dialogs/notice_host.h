#pragma once
// The notice host of a window (the bottom notices of showSnack): one notice at
// a time, floating at the bottom centre of the window, gone after displayMs
// (with or without an action) and kept under the dimming of open dialogs,
// sheets and the palette. The root view installs one; a window without one
// gets one on first use.
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>


class QWidget;

namespace orvel {

class NoticeHost : public QObject {
    Q_OBJECT
public:
    static constexpr int displayMs = 4000;

    explicit NoticeHost(QWidget* window);

    // The host of widget's window (created when it has none).
    static NoticeHost* of(const QWidget* widget);

    void show(const QString& message, std::optional<QString> actionLabel, std::function<void()> onAction);
    void hideCurrent();
    QFrame* current() const { return _notice; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void restack();

    QWidget* _window;
    QPointer<QFrame> _notice;
    QTimer _timer;
};

} // namespace orvel
