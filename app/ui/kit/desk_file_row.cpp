#include "ui/kit/desk_file_row.h"

#include "ui/kit/file_tag.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/mono_label.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

namespace {

class TypeTag : public QWidget {
public:
    explicit TypeTag(QString path) : _path(std::move(path)) { setFixedSize(42, 28); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const FileTag tag = fileTag(this, _path);
        kit::paintBox(p, rect(), 6, fileTypeTint(this, tag.color), {}, 0);
        MonoStyleOptions o;
        o.size = 10;
        o.weight = 700;
        o.letterSpacing = 0;
        o.color = tag.color;
        QPainter& painter = p;
        painter.setClipRect(rect().adjusted(2, 0, -2, 0));
        kit::drawText(painter, QRectF(rect()).adjusted(-20, 0, 20, 0), tag.tag, monoStyle(this, o), Qt::AlignCenter);
    }

private:
    QString _path;
};

class Star : public QWidget {
public:
    Star() { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintKitIcon(p, KitIcon::star, rect(), kit::roles(this).favorite);
    }
};

} // namespace

DeskFileRow::DeskFileRow(const QString& file, const QString& details, DeskFileRowActions actions, bool favorite,
                         QWidget* trailing, QWidget* cloudMark, bool card, QWidget* parent)
    : QWidget(parent), _actions(std::move(actions)), _card(card)
{
    setMinimumHeight(56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(card ? 20 : 0, card ? 12 : 6, card ? 20 : 0, card ? 12 : 7);
    row->setSpacing(0);
    row->addWidget(new TypeTag(file));
    row->addSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new KitLabel(QFileInfo(file).fileName(), [](const QWidget* w) {
        TextStyle s = kit::bodyStyle(w);
        s.size = 16;
        return s;
    }));
    texts->addWidget(new KitLabel(kit::upperCased(this, details), [](const QWidget* w) {
        MonoStyleOptions o;
        o.size = 10;
        o.letterSpacing = 0.2;
        return monoStyle(w, o);
    }));
    row->addLayout(texts, 1);
    if (favorite) {
        row->addSpacing(6);
        row->addWidget(new Star);
    }
    if (cloudMark) {
        row->addWidget(cloudMark);
    }
    if (trailing) {
        row->addWidget(trailing);
    }
    setCursor(Qt::PointingHandCursor);
}

void DeskFileRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    if (_card) {
        kit::paintBox(p, QRectF(rect()).adjusted(8, 6, -8, -6), kit::radius(this, 12), r.surface, r.rule,
                      kit::borderWidth(this));
    } else {
        p.fillRect(QRectF(0, height() - 1, width(), 1), r.divider);
    }
}

void DeskFileRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!rect().contains(event->position().toPoint())) {
        return;
    }
    if (event->button() == Qt::RightButton && _actions.onContextMenu) {
        _actions.onContextMenu(mapTo(window(), event->position().toPoint()));
    } else if (event->button() == Qt::LeftButton && _actions.onTap) {
        _actions.onTap();
    }
}

DeskHeading::DeskHeading(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(new MonoLabel(title));
    setAccessibleName(title);
    kit::setAccessibleRole(this, QAccessible::Heading);
    kit::setAccessibleLeaf(this);
}

} // namespace orvel
