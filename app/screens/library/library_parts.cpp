#include "screens/library/library_parts.h"

#include "screens/home/home_paint.h"
#include "ui/kit/kit_icon.h"
#include "ui/theme/desktop_palette.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvel {

QPushButton* libraryButton(const QString& label, const char* name, const char* kind, std::function<void()> onTap)
{
    auto* button = new QPushButton(label);
    button->setObjectName(QString::fromLatin1(name));
    if (kind) {
        button->setProperty("orvelButton", QString::fromLatin1(kind));
    }
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, [onTap] { onTap(); });
    return button;
}

void clearLibrarySlot(QVBoxLayout* slot)
{
    while (QLayoutItem* item = slot->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

LibraryScrollBody freshScrollBody(QScrollArea* scroll, const QString& name)
{
    if (QWidget* old = scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    auto* body = new QWidget;
    body->setObjectName(name);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 24);
    rows->setSpacing(0);
    return {body, rows};
}

std::optional<int> chooseFromMenu(
    QWidget* owner, QWidget* anchor, const QString& name, const QList<std::pair<int, QString>>& items, int current)
{
    QMenu menu(owner);
    menu.setObjectName(name);
    for (const auto& [value, label] : items) {
        QAction* action = menu.addAction(label);
        action->setCheckable(true);
        action->setChecked(value == current);
        action->setData(value);
    }
    if (QAction* chosen = menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height())))) {
        return chosen->data().toInt();
    }
    return std::nullopt;
}

LibraryFolderGlyph::LibraryFolderGlyph()
{
    setFixedSize(18, 18);
}

void LibraryFolderGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintKitIcon(p, KitIcon::folder, QRectF(rect()), homePalette(this).muted);
}

} // namespace orvel
