#pragma once
// Family names under which the shipped fonts register (see assets/fonts).
#include <QString>

namespace orvel::fontFamilies {

inline const QString bricolage = QStringLiteral("BricolageGrotesque");
inline const QString jetBrainsMono = QStringLiteral("JetBrainsMono");
inline const QString markupInter = QStringLiteral("MarkupInter");

} // namespace orvel::fontFamilies
