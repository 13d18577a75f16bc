#include "screens/library/library_parts.h"

#include "screens/home/home_paint.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/label_text.h"
#include "ui/theme/desktop_palette.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orvel {

QPushButton* libraryButton(const QString& label, const char* name, const char* kind, std::function<void()> onTap)
{
    auto* button = new QPushButton(kit::asWritten(label));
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

namespace {

const char* const scrollHostName = "libraryScrollHost";

// The one widget the scroll area keeps; the bodies come and go inside it.
QWidget* scrollHost(QScrollArea* scroll)
{
    QWidget* host = scroll->widget();
    if (host && host->objectName() == QLatin1String(scrollHostName)) {
        return host;
    }
    host = new QWidget;
    host->setObjectName(QLatin1String(scrollHostName));
    kit::column(host, {}, 0);
    scroll->setWidget(host);
    host->setAutoFillBackground(false);
    // Rows added below grow the host; only what newly shows is painted, not
    // every row already in view once more.
    host->setAttribute(Qt::WA_StaticContents);
    return host;
}

} // namespace

LibraryScrollBody freshScrollBody(QScrollArea* scroll, const QString& name)
{
    // The old body stays parented to the host until it is deleted: taking it
    // out of the scroll area made it a window of its own, which polished every
    // row again under the style sheet and cost each search keystroke 5-7 ms.
    QWidget* host = scrollHost(scroll);
    for (QWidget* old : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!old->isHidden()) {
            host->layout()->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
    }
    auto* body = new QWidget;
    body->setObjectName(name);
    body->setAttribute(Qt::WA_StaticContents);
    auto* rows = kit::column(body, {0, 0, 0, 24}, 0);
    return {body, rows};
}

QScrollArea* pagedScrollArea(const QString& name, QObject* owner, std::function<void()> nearEnd)
{
    QScrollArea* scroll = homeScrollArea(nullptr);
    scroll->setObjectName(name);
    QObject::connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, owner,
                     [bar = scroll->verticalScrollBar(), nearEnd = std::move(nearEnd)](int value) {
                         if (value >= bar->maximum() - 400) {
                             nearEnd();
                         }
                     });
    return scroll;
}

QVBoxLayout* insetSlot(QVBoxLayout* column, int margin)
{
    auto* slot = new QVBoxLayout;
    slot->setContentsMargins(margin, 0, margin, 0);
    column->addLayout(slot);
    return slot;
}

void showScrollBody(QScrollArea* scroll, QWidget* body)
{
    QWidget* host = scrollHost(scroll);
    host->layout()->addWidget(body);
    body->setAutoFillBackground(false);
    body->show();
}

std::optional<int> chooseFromMenu(
    QWidget* owner, QWidget* anchor, const QString& name, const QList<std::pair<int, QString>>& items, int current)
{
    QMenu menu(owner);
    menu.setObjectName(name);
    for (const auto& [value, label] : items) {
        QAction* action = menu.addAction(kit::asWritten(label));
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
