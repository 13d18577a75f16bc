#pragma once
// Box layouts made with their margins and spacing in one call: the screens
// build hundreds of them, each once spelled out over three lines.
#include <QMargins>

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace orvel::kit {

// A top-to-bottom box on parent (none for a nested layout) with these
// margins; spacing below 0 keeps the style's spacing.
QVBoxLayout* column(QWidget* parent, QMargins margins, int spacing = -1);
// The same, left to right (mirrored right to left as every box is).
QHBoxLayout* row(QWidget* parent, QMargins margins, int spacing = -1);

} // namespace orvel::kit
