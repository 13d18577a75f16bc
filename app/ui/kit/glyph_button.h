#pragma once
// A small text-styled push button that shows a glyph ("‹", "↶", ...) and
// names itself by its tooltip, for a screen's compact page and edit actions.
#include <QSize>
#include <QString>

class QPushButton;

namespace orvel::kit {

QPushButton* glyphButton(const QString& glyph, const QString& tip, const QString& name, QSize least);

} // namespace orvel::kit
