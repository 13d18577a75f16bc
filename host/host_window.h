#pragma once
// The one top-level window. It starts hidden, takes the application's root
// view as its content and shows itself only once that view has painted a
// first frame, so the user never sees an empty frame.
#include <QPointer>
#include <QWidget>

namespace orvel::host {

class HostWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QPoint origin{10, 10};
    static constexpr QSize clientSize{1280, 720};
    static constexpr QSize minimumClientSize{960, 600};
    // The off-screen first frame is drawn this many times smaller.
    static constexpr int offScreenScale = 4;

    explicit HostWindow(QWidget* parent = nullptr);

    void setContent(QWidget* content);
    QWidget* content() const { return _content; }
    bool firstFramePainted() const { return _firstFramePainted; }

    // Dark or light title bar, where the window system lets a client ask.
    void applyFrameColorScheme(bool dark);

signals:
    void firstFrame();

private:
    void showAfterFirstFrame();

    QPointer<QWidget> _content;
    bool _firstFramePainted = false;
};

} // namespace orvel::host
