/*
 * Watches one window's drag and drop events through an event filter and passes the paths of
 * dropped local files to a handler. The same test of the URLs decides whether a drag is welcome
 * and what a drop delivers. Until a handler is set, drags and drops are refused.
 */
#include "plugins/qt_file_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

namespace orvel::host {

QtFileDrop::QtFileDrop(QWidget* window) : QObject(window), _window(window)
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

QStringList QtFileDrop::droppableFiles(const QList<QUrl>& urls)
{
    QStringList files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        // Looks at the disk, so a path that no longer exists is dropped like a folder: two files
        // and a folder give two paths.
        const QFileInfo info(url.toLocalFile());
        if (info.isFile()) {
            files.append(info.absoluteFilePath());
        }
    }
    return files;
}

bool QtFileDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _window) {
        return false;
    }
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // Enter and move events both derive from QDropEvent, so one cast serves both.
        auto* drag = static_cast<QDropEvent*>(event);
        const bool wanted = _handler && drag->mimeData()->hasUrls() && !droppableFiles(drag->mimeData()->urls()).isEmpty();
        if (wanted) {
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        // Handled either way, so the window's own drag handlers do not see the event.
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = drop->mimeData()->hasUrls() ? droppableFiles(drop->mimeData()->urls()) : QStringList();
        if (files.isEmpty() || !_handler) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        _handler(files);
        return true;
    }
    return false;
}

} // namespace orvel::host
