#pragma once
// The line glyphs of the passport wizard that the kit's icon set lacks: a
// camera, the sun, a portrait frame, a spirit level, a face, the photo
// library, a swap, a back arrow, the auto-fix wand and an info mark; painted
// as icons for buttons or as small views beside text.
#include <QColor>
#include <QIcon>
#include <QWidget>

class QPainter;

namespace orvel {

enum class PassportGlyph { camera, sun, portrait, level, face, library, swap, back, autoFix, info };

void paintPassportGlyph(QPainter& p, PassportGlyph glyph, const QRectF& rect, const QColor& color);
// mirrored: drawn for right-to-left text (the back arrow points right).
QIcon passportIcon(PassportGlyph glyph, const QColor& color, int size, bool mirrored = false);

class PassportGlyphView : public QWidget {
    Q_OBJECT
public:
    PassportGlyphView(PassportGlyph glyph, QColor color, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PassportGlyph _glyph;
    QColor _color;
};

} // namespace orvel
