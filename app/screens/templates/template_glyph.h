#pragma once
// A miniature page of a template kind: a white card with a border and a few
// bars in the accent and in grey, an item table for invoices and a side
// column for resumes. Fixed size: size high, 0.78 x size wide.
#include "services/templates/template_document.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace orvel {

class TemplateGlyph : public QWidget {
    Q_OBJECT
public:
    // color: the kind's own accent when none.
    TemplateGlyph(TemplateKind kind, std::optional<QRgb> color = std::nullopt, int size = 64, QWidget* parent = nullptr);

    TemplateKind kind() const { return _kind; }
    QRgb color() const { return _color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TemplateKind _kind;
    QRgb _color;
    int _size;
};

} // namespace orvel
