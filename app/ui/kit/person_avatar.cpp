/*
 * Paints a filled circle with one initial, which is worked out once at construction and kept; the
 * colours are looked up at each paint from the person index.
 */
#include "ui/kit/person_avatar.h"

#include "ui/kit/kit_paint.h"
#include "ui/theme/style_builders.h"

#include <QPainter>
#include <QTextBoundaryFinder>

namespace orvel {

PersonAvatar::PersonAvatar(int personIndex, const QString& name, QWidget* parent)
    : QWidget(parent), _index(personIndex), _initial(initialOf(name))
{
    setFixedSize(diameter, diameter);
    setAccessibleName(name);
}

QString PersonAvatar::initialOf(const QString& name)
{
    // Trimming comes first, so a name of spaces alone also gives "?" and the finder below has at
    // least one character to work on.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("?");
    }
    // One whole character: a letter outside the basic plane, or one with
    // combining marks, is more than one code unit.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = finder.toNextBoundary();
    // toNextBoundary gives -1 when it finds no boundary; one code unit is then taken instead.
    return kit::upperCased(nullptr, trimmed.left(end > 0 ? end : 1));
}

void PersonAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const PersonColor person = kit::colorsFor(this).person(_index);
    p.setPen(Qt::NoPen);
    p.setBrush(person.fill);
    p.drawEllipse(QRectF(0, 0, diameter, diameter));
    TextStyle s = heroStyle(this, 12.04, person.onFill);
    s.letterSpacing = 0;
    s.lineHeight = 0;
    kit::drawText(p, QRectF(0, 0, diameter, diameter), _initial, s, Qt::AlignCenter);
}

} // namespace orvel
