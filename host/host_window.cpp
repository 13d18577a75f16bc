#include "host_window.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#ifdef ORVEL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace orvel::host {

HostWindow::HostWindow(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Orvel"));
    // Logical pixels: Qt applies the display scale.
    setMinimumSize(minimumClientSize);
    resize(clientSize);
    move(origin);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void HostWindow::setContent(QWidget* content)
{
    if (_content == content) {
        return;
    }
    if (_content) {
        _content->deleteLater();
    }
    _content = content;
    if (!content) {
        return;
    }
    layout()->addWidget(content);
    content->setFocus();
    // Let the application finish what it queued for its first frame.
    QTimer::singleShot(0, this, &HostWindow::showAfterFirstFrame);
}

void HostWindow::showAfterFirstFrame()
{
    if (_firstFramePainted || !_content) {
        return;
    }
    ensurePolished();
    layout()->activate();
    // Painting the tree once off screen is the first frame; showing the
    // window then puts that frame on screen. The pass is what counts, not
    // its pixels: every widget is laid out and painted once (its texts
    // shaped, its icons and style sheets resolved). Drawn at a quarter of
    // the size it does that without a window-sized buffer, whose first
    // touch costs the system some 900 fresh pages.
    QImage frame(size() / offScreenScale, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.scale(1.0 / offScreenScale, 1.0 / offScreenScale);
    render(&painter);
    _firstFramePainted = painter.end();
    show();
    emit firstFrame();
}

void HostWindow::applyFrameColorScheme(bool dark)
{
#ifdef ORVEL_HAVE_XCB
    // Window managers that draw frames in GTK's style read this property.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        return;
    }
    xcb_connection_t* connection = x11->connection();
    const QByteArray name = QByteArrayLiteral("_GTK_THEME_VARIANT");
    const QByteArray typeName = QByteArrayLiteral("UTF8_STRING");
    auto atomOf = [connection](const QByteArray& atomName) -> xcb_atom_t {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(atomName.size()), atomName.constData()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    };
    const xcb_atom_t property = atomOf(name);
    const xcb_atom_t type = atomOf(typeName);
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) {
        return;
    }
    const QByteArray value = dark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(winId()), property, type, 8,
        uint32_t(value.size()), value.constData());
    xcb_flush(connection);
#else
    Q_UNUSED(dark);
#endif
}

} // namespace orvel::host
