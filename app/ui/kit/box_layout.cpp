/*
 * Builds both box layouts through one template, so margins and spacing are handled alike.
 */
#include "ui/kit/box_layout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvel::kit {

namespace {

template <typename Box>
Box* made(QWidget* parent, QMargins margins, int spacing)
{
    auto* box = new Box(parent);
    box->setContentsMargins(margins);
    // Zero is a real spacing and is set; a negative value leaves the layout's own default
    // untouched.
    if (spacing >= 0)
        box->setSpacing(spacing);
    return box;
}

} // namespace

QVBoxLayout* column(QWidget* parent, QMargins margins, int spacing)
{
    return made<QVBoxLayout>(parent, margins, spacing);
}

QHBoxLayout* row(QWidget* parent, QMargins margins, int spacing)
{
    return made<QHBoxLayout>(parent, margins, spacing);
}

} // namespace orvel::kit
