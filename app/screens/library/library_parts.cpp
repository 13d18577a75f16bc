#include "screens/library/library_parts.h"

#include "screens/home/home_paint.h"
#include "ui/kit/kit_icon.h"
#include "ui/theme/desktop_palette.h"

#include <QPainter>
#include <QPushButton>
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
