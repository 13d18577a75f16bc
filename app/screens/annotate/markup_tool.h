#pragma once
// The annotate editor's tools in the order of their strip, the markup
// palette that every colour row offers, and the live state the editor shares
// with its page view and input layers: the object being adjusted (painted in
// place of the stored one), the text box open in its field (not painted) and
// the ink objects a running eraser stroke will delete (hidden meanwhile).
// Main thread only.
#include "services/markup/markup_objects.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace orvel {

enum class MarkupTool { pen, highlighter, eraser, select, line, arrow, rectangle, ellipse, text, image, table, link };

// The shape of the four shape tools (the values 4 to 7), else none.
std::optional<ShapeKind> shapeKindOf(MarkupTool tool);

// The eight palette colours, opaque, in their fixed order.
const QList<quint32>& markupPalette();
// colour with its alpha replaced.
quint32 withAlpha(quint32 color, int alpha);
// The widths and radius the editor's slider values stand for (page-width fractions).
double penWidthFor(double value);
double highlighterWidthFor(double value);
double shapeWidthFor(double value);
double shapeWidthValueOf(double strokeWidth);
double eraserRadiusFor(double value);

class MarkupLiveState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    MarkupObjectPtr preview() const { return _preview; }
    void setPreview(MarkupObjectPtr object);
    const std::optional<QString>& editingId() const { return _editingId; }
    void setEditingId(std::optional<QString> id);
    const QSet<QString>& erasing() const { return _erasing; }
    void setErasing(QSet<QString> ids);

signals:
    void previewChanged();
    void editingChanged();
    void erasingChanged();

private:
    MarkupObjectPtr _preview;
    std::optional<QString> _editingId;
    QSet<QString> _erasing;
};

} // namespace orvel
