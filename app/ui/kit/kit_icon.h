#pragma once
// The kit's line icons, painted as strokes on a 24-unit grid and scaled into
// the rectangle given. Direction-bound glyphs (arrows, chevrons, the reader,
// merge and split) are mirrored by the caller's rightToLeft flag.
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
    download, downloadDone, doneAll, forum,
    // The tools' own glyphs: one for each icon name of the tool catalogue that the glyphs above do not draw.
    readerMode, dashboardCustomize, callMerge, callSplit, compress, textFields, brandingWatermark, listNumbered,
    gesture, crop, layersClear, blackAndWhite, autoDelete, swapVertical, looksOne, looksTwo, inventory, editNote,
    compare, build, aspectRatio, rotateRight, draw, verified, forwardToInbox, documentScanner, uploadFile,
    textSnippet, contactPage, receipt, findInPage, pictureAsPdf, tableChart, editDocument, grid, coPresent,
    collections, photoLibrary, article, noteAdd, tune, photoSizeSelect, burstMode, badge, viewAgenda, autoFix,
    lockOpen, cleaning, locationOff, blurOn, hideSource,
    // Paragraph alignment: start and end are drawn for a left-to-right line and mirror with it.
    alignStart, alignCenter, alignEnd, alignJustify
};
// clang-format on

void paintKitIcon(QPainter& painter, KitIcon icon, const QRectF& rect, const QColor& color, bool rightToLeft = false);

// The glyph of a file kind: PDF, image, document (office), zip, plain file.
KitIcon fileKindIcon(FileKind kind);

} // namespace orvel
