#include "screens/library/all_tools_key.h"

#include "l10n/app_localizations.h"
#include "screens/home/home_paint.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/desktop_palette.h"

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
        for (int i = 0; i < 4; ++i) {
            p.drawRoundedRect(QRectF(3 + (i % 2) * 10, 3 + (i / 2) * 10, 8, 8), 2, 2);
        }
    }
};

QWidget* allToolsFace(int toolCount)
{
    auto* face = new QWidget;
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addStretch(1);
    column->addWidget(new AppsGlyph, 0, Qt::AlignHCenter);
    auto* label = new KitLabel(
        QString(), [](const QWidget* w) { return homeText(kit::roles(w).selectedText, 14, 600); }, 1, Qt::AlignCenter);
    label->setObjectName(QStringLiteral("document-all-tools-label"));
    column->addWidget(label);
    column->addStretch(1);
    label->setText(QString::number(toolCount)); // replaced by the catalogue text once parented
    return face;
}

} // namespace

AllToolsKey::AllToolsKey(int toolCount, std::function<void()> onTap, QWidget* parent)
    : KeyButton(allToolsFace(toolCount), [&] {
        KeyButtonOptions options;
        options.onTap = std::move(onTap);
        options.height = 76;
        options.padding = QMargins(6, 8, 6, 8);
        return options;
    }(), parent)
{
    setObjectName(QStringLiteral("document-all-tools"));
    const auto l10n = catalogueOf(this);
    if (auto* label = findChild<KitLabel*>(QStringLiteral("document-all-tools-label"))) {
        label->setText(l10n->appBenchToolsCount(toolCount));
    }
    setAccessibleName(l10n->appBenchAllToolsSemantics(toolCount));
    setFocusPolicy(Qt::StrongFocus);
}

void AllToolsKey::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    KeyButton::keyPressEvent(event);
}

} // namespace orvel

namespace orvel {

void AllToolsKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const double room = kit::shadowRoom(this);
    const QRectF key(0, 0, width() - room, height() - room);
    kit::paintBox(p, key, kit::radius(this, 16), isDown() ? r.selection.darker(115) : r.selection, r.body,
        kit::borderWidth(this), isDown() ? QList<BoxShadow>{} : kit::shadow(this));
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(r.body, 2, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(key.adjusted(3, 3, -3, -3), 10, 10);
    }
}

} // namespace orvel
