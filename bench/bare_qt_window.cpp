// The start-up benchmark's peer: the smallest Qt Widgets program with a
// window of Orvel's size. It writes "first-paint" to its output once its
// first frame is on screen and ends, as Orvel does with
// ORVEL_EXIT_AFTER_FIRST_PAINT set.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class FirstPaintExit : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = event->type() == QEvent::Paint ? qobject_cast<QWidget*>(watched) : nullptr;
        if (widget && widget->window()->isVisible()) {
            qApp->removeEventFilter(this);
            // After this paint's flush, which runs in the same turn of the loop.
            QTimer::singleShot(0, qApp, [] {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.resize(1280, 720);
    FirstPaintExit exit;
    application.installEventFilter(&exit);
    window.show();
    return application.exec();
}
