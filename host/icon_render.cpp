// Build tool: renders the program's SVG icon as a PNG of each size given,
// for the desktop's icon theme. Usage: orvel_icon_render icon.svg out-dir size...
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 4) {
        QTextStream(stderr) << "usage: orvel_icon_render icon.svg out-dir size..." << Qt::endl;
        return 2;
    }
    QSvgRenderer svg(args[1]);
    if (!svg.isValid()) {
        QTextStream(stderr) << "not an SVG icon: " << args[1] << Qt::endl;
        return 1;
    }
    QDir().mkpath(args[2]);
    for (const QString& given : args.mid(3)) {
        const int size = given.toInt();
        if (size <= 0) {
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        if (!image.save(QDir(args[2]).filePath(QStringLiteral("%1.png").arg(size)))) {
            return 1;
        }
    }
    return 0;
}
