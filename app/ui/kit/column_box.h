#pragma once
// A plain box stacking rows top to bottom, margin-less, spacing apart. Rows a
// screen shows and hides later keep their place in it.
#include <QList>

class QWidget;

namespace orvel {

QWidget* columnBox(const QList<QWidget*>& rows, int spacing);

} // namespace orvel
