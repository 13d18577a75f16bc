#pragma once
// The row of action buttons under a centred message of a viewer or an
// editor: the widgets side by side in their order, centred by a stretch on
// each side.
#include <QList>

class QHBoxLayout;
class QWidget;

namespace orvel {

// spacing < 0 keeps the style's spacing.
QHBoxLayout* centredRow(const QList<QWidget*>& widgets, int spacing = -1);

} // namespace orvel
