/*
 * Passes fill as true to CenteredColumn, so the child takes the full height.
 */
#include "ui/kit/adaptive_body.h"

namespace orvel {

AdaptiveBody::AdaptiveBody(QWidget* child, int maxWidth, QWidget* parent) : CenteredColumn(child, maxWidth, true, parent)
{
}

} // namespace orvel
