#pragma once
// Family names under which the shipped fonts register (see assets/fonts), and
// the system faces that draw the scripts the shipped families have no glyphs for.
#include <QString>
#include <QStringList>

namespace orvel::fontFamilies {

inline const QString bricolage = QStringLiteral("BricolageGrotesque");
inline const QString jetBrainsMono = QStringLiteral("JetBrainsMono");
inline const QString markupInter = QStringLiteral("MarkupInter");

// Every letter of Arabic, Persian, Dari, Pashto and Urdu (fonts-noto-ui-core).
// The platform's own fallback takes DejaVu Sans first, which lacks some of
// them (ہ ے ۔ ۍ), and a word drawn from two faces no longer joins.
inline const QString arabicScript = QStringLiteral("Noto Naskh Arabic UI");
// Hindi (fonts-noto-ui-core), named so that no other face is picked by chance;
// it has a bold face, so a bold title draws its Devanagari bold too.
inline const QString devanagari = QStringLiteral("Noto Sans Devanagari UI");

// Asked for right after a shipped family, before the platform's fallback.
inline QStringList scriptFaces()
{
    return {arabicScript, devanagari};
}

} // namespace orvel::fontFamilies
