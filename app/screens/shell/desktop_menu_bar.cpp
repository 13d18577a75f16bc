/*
 * Builds the bar that DesktopShell puts above its content. The constructor fixes the height and
 * font and places the product mark and name in the top left corner; setMenus() then turns the
 * model into QMenu and QAction objects and is called again whenever the model changes. The actions
 * run the model's functions but register no keys.
 */
#include "screens/shell/desktop_menu_bar.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/theme/font_families.h"
#include "ui/theme/text_style.h"
#include "ui/theme/theme_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

namespace orvel {

namespace {

QFont barFont(int weight = QFont::Normal, double size = 12.5)
{
    TextStyle style;
    style.family = fontFamilies::markupInter;
    style.size = size;
    style.weight = weight;
    return style.font();
}

// The 18 by 18 accent square with a white bold "O".
class ProductMark : public QWidget {
public:
    explicit ProductMark(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Looked up on each paint, so a repaint after a theme change picks up the new accent.
        p.setBrush(DesktopThemeContext::desk(this).accent);
        p.drawRoundedRect(QRectF(rect()), 5, 5);
        p.setFont(barFont(QFont::Bold, 11));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("O"));
    }
};

} // namespace

DesktopMenuBar::DesktopMenuBar(QWidget* parent) : QMenuBar(parent)
{
    setObjectName(QStringLiteral("DesktopMenuBar"));
    setNativeMenuBar(false);
    setFixedHeight(barHeight);
    setFont(barFont());
    // Menu titles centred in the 34-high bar, beside the product name.
    setStyleSheet(QStringLiteral("QMenuBar::item { padding: 8px 10px; }"));

    auto* brand = new QWidget(this);
    auto* row = kit::row(brand, {12, 0, 10, 0}, 8);
    row->addWidget(new ProductMark(brand));
    auto* name = new PlainLabel(QStringLiteral("Orvel"), brand);
    name->setObjectName(QStringLiteral("DesktopMenuBarName"));
    name->setFont(barFont(QFont::Bold));
    row->addWidget(name);
    setCornerWidget(brand, Qt::TopLeftCorner);
}

void DesktopMenuBar::setMenus(const QList<DesktopMenu>& menus)
{
    // The corner widget is no action, so clear() leaves the mark and name in place.
    clear();
    for (const DesktopMenu& model : menus) {
        QMenu* menu = addMenu(kit::asWritten(model.label));
        menu->setFont(barFont());
        for (const DesktopMenuItem& item : model.items) {
            // QMenu draws what follows a tab in its shortcut column and binds no key to it; the
            // working keys are the shell's QShortcuts.
            const QString text = item.shortcut.isEmpty()
                ? kit::asWritten(item.label)
                : kit::asWritten(item.label) + QLatin1Char('\t') + item.shortcut;
            QAction* action = menu->addAction(text);
            // An empty function converts to false: the item is greyed out and stays unconnected.
            action->setEnabled(bool(item.action));
            if (item.action) {
                // The model may be a temporary, as in DesktopShell::rebuildMenus(), so the action
                // keeps its own copy.
                const std::function<void()> run = item.action;
                connect(action, &QAction::triggered, this, [run] { run(); });
            }
        }
    }
}

} // namespace orvel
