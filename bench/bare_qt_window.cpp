// The start-up benchmark's peer: the smallest Qt Widgets program with a
// window of Orvel's size. It ends after its first frame on screen as Orvel
// does with ORVEL_EXIT_AFTER_FIRST_PAINT set (host/first_paint_exit.h);
// without it, it stays open (the benchmark's idle memory).
#include "first_paint_exit.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.resize(1280, 720);
    orvel::host::FirstPaintExit exit;
    if (qEnvironmentVariableIsSet("ORVEL_EXIT_AFTER_FIRST_PAINT")) {
        application.installEventFilter(&exit);
    }
    window.show();
    return application.exec();
}
