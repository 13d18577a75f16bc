/*
 * Fits one page widget into the frame at its aspect and centres it; a new aspect and a resize both
 * recompute the geometry from scratch in place().
 */
#include "screens/signatures/signature_page_frame.h"

#include <algorithm>

namespace orvel {

SignaturePageFrame::SignaturePageFrame(QWidget* page, int margin, QWidget* parent)
    : QWidget(parent), _page(page), _margin(margin)
{
    page->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(200, 240);
}

void SignaturePageFrame::setAspect(double aspect)
{
    _aspect = aspect > 0 ? aspect : defaultAspect;
    place();
}

void SignaturePageFrame::resizeEvent(QResizeEvent*)
{
    place();
}

void SignaturePageFrame::place()
{
    // A frame narrower than its two margins would give a negative room, so each side stops at 1.
    const QSizeF room(std::max(1, width() - 2 * _margin), std::max(1, height() - 2 * _margin));
    const QSizeF size = QSizeF(_aspect * 1000, 1000).scaled(room, Qt::KeepAspectRatio);
    _page->setGeometry(
        QRect(QPoint(int((width() - size.width()) / 2), int((height() - size.height()) / 2)), size.toSize()));
}

} // namespace orvel
