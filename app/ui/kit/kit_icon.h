#pragma once
// The kit's line icons, painted as strokes on a 24-unit grid and scaled into
// the rectangle given. Direction-bound glyphs (arrows, chevrons) are mirrored
// by the caller's rightToLeft flag.
#include "core/document_type.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace orvel {

// clang-format off
enum class KitIcon {
    none, arrowForward, chevronBack, close, swap, dragHandle, lock, warning, checkCircle, error, refresh,
    pdf, image, document, zip, file, star, cloud, add, tool, upload, search, keyReturn, eye, folder, device, pen,
    folderFilled, folderOpen, newFolder, apps, arrowDropDown,
    info, more, brokenImage, share, print, openInNew, copy, zoomIn, zoomOut, slideshow, history, notes,
    chevronForward, bookmark, bookmarkAdd, trash, removeCircle, tag, check, undo, redo, edit,
    download, downloadDone, doneAll, forum
};
// clang-format on

void paintKitIcon(QPainter& painter, KitIcon icon, const QRectF& rect, const QColor& color, bool rightToLeft = false);

// The glyph of a file kind: PDF, image, document (office), zip, plain file.
KitIcon fileKindIcon(FileKind kind);

} // namespace orvel
