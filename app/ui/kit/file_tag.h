#pragma once
// A file's short type tag and colour, the tinted tag background, and the
// desktop panels' soft shadow.
#include "ui/theme/style_builders.h"

#include <QColor>
#include <QString>

class QWidget;

namespace orvel {

struct FileTag {
    QColor color;
    QString tag;
};

// "PDF", "JPG" for JPEG, the upper-cased extension of office and other
// files, "ZIP" for archives, "FILE" without an extension.
QString fileTagText(const QString& path);
FileTag fileTag(const QWidget* context, const QString& path);
// colour at alpha laid over the surface, as an opaque colour.
QColor fileTypeTint(const QWidget* context, QColor color, double alpha = 0.14);
// Offset 10 down, blur 28, black at 45 % (dark) or 0x2E alpha (light).
BoxShadow deskShadow(const QWidget* context);

} // namespace orvel
