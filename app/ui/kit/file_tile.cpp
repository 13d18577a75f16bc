/*
 * Puts a file's thumbnail, name and optional trailing control in a row that acts as one button.
 * The tap callback also decides the looks: without one there is no hand cursor, no hover fill and
 * no reaction to a click.
 */
#include "ui/kit/file_tile.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/file_thumb.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace orvel {

FileTile::FileTile(const QString& file, std::function<void()> onTap, QWidget* trailing, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap))
{
    // Hover tracking repaints the tile when the pointer enters or leaves, which paintEvent needs
    // to show and clear the fill.
    setAttribute(Qt::WA_Hover);
    auto* row = kit::row(this, {8, 6, 8, 6}, 12);
    row->addWidget(new FileThumb(file, 48));
    row->addWidget(new KitLabel(QFileInfo(file).fileName(), kit::bodyStyle), 1);
    if (trailing) {
        row->addWidget(trailing);
    }
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
    }
}

void FileTile::paintEvent(QPaintEvent*)
{
    if (underMouse() && _onTap) {
        QPainter p(this);
        kit::paintBox(p, rect(), kit::radius(this, 20), kit::roles(this).canvas, {}, 0);
    }
}

void FileTile::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged off the tile and released outside does not count as a tap.
    if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _onTap();
    }
}

} // namespace orvel
