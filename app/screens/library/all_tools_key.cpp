/*
 * Draws and runs the key that shows how many tools there are. The constructor builds a face of
 * glyph and label and gives it to KeyButton together with the size, the action and the accessible
 * text; the key then paints its own box, pressed state and focus ring behind that face.
 */
#include "screens/library/all_tools_key.h"

#include "l10n/app_localizations.h"
#include "screens/home/home_paint.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The apps glyph: four squares, in the accent ink.
class AppsGlyph : public QWidget {
public:
    AppsGlyph() { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::roles(this).selectedText);
        // i % 2 picks the column and i / 2 the row. The squares start at 3 or 13 and are 8 wide,
        // so i = 3 lands at (13, 13) and the glyph has an even margin of 3 in its 24 pixels.
        for (int i = 0; i < 4; ++i) {
            p.drawRoundedRect(QRectF(3 + (i % 2) * 10, 3 + (i / 2) * 10, 8, 8), 2, 2);
        }
    }
};

QWidget* allToolsFace(const QString& label)
{
    auto* face = new QWidget;
    // Lets presses through to the key below, which would otherwise not get clicks on its glyph or
    // label.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = kit::column(face, {}, 6);
    column->addStretch(1);
    column->addWidget(new AppsGlyph, 0, Qt::AlignHCenter);
    auto* text = new KitLabel(
        label, [](const QWidget* w) { return homeText(kit::roles(w).selectedText, 14, 600); }, 1, Qt::AlignCenter);
    text->setObjectName(QStringLiteral("document-all-tools-label"));
    column->addWidget(text);
    column->addStretch(1);
    return face;
}

KeyButtonOptions allToolsOptions(std::function<void()> onTap, const QString& semantics)
{
    KeyButtonOptions options;
    options.onTap = std::move(onTap);
    options.height = 76;
    options.padding = QMargins(6, 8, 6, 8);
    options.accessibleLabel = semantics;
    return options;
}

} // namespace

// The texts are looked up from parent, because they are needed for the base class before this
// widget is constructed.
AllToolsKey::AllToolsKey(int toolCount, std::function<void()> onTap, QWidget* parent)
    : KeyButton(allToolsFace(catalogueOf(parent)->appBenchToolsCount(toolCount)),
        allToolsOptions(std::move(onTap), catalogueOf(parent)->appBenchAllToolsSemantics(toolCount)), parent)
{
    setObjectName(QStringLiteral("document-all-tools"));
    setFocusPolicy(Qt::StrongFocus);
}

void AllToolsKey::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Returns without calling the base, so one press of Enter gives one click.
        click();
        return;
    }
    KeyButton::keyPressEvent(event);
}

void AllToolsKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const double room = kit::shadowRoom(this);
    // Leaves room at the right and bottom for the shadow, so it is not cut off at the widget's
    // edge. While pressed, the box is darker and has no shadow.
    const QRectF key(0, 0, width() - room, height() - room);
    kit::paintBox(p, key, kit::radius(this, 16), isDown() ? r.selection.darker(115) : r.selection, r.body,
        kit::borderWidth(this), isDown() ? QList<BoxShadow>{} : kit::shadow(this));
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(r.selectedText, 2, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(key.adjusted(3, 3, -3, -3), 10, 10);
    }
}

} // namespace orvel
