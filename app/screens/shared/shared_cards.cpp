#include "screens/shared/shared_cards.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/file_thumb.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/round_icon_button.h"
#include "ui/theme/orvel_colors.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// A label in bold monospaced text, at least 48 wide and 44 high.
class SharedTextKey : public QAbstractButton {
public:
    SharedTextKey(const QString& text, std::optional<QColor> color, QWidget* parent)
        : QAbstractButton(parent), _color(color)
    {
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const double width = kit::textWidth(style(), text());
        return {std::max(48, int(std::ceil(width)) + 16), 44};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        TextStyle s = style();
        if (underMouse()) {
            s.color = kit::colorsFor(this).accentInk;
        }
        kit::drawText(p, QRectF(rect()), text(), s, Qt::AlignCenter);
    }

private:
    TextStyle style() const
    {
        return kit::mono(this, _color.value_or(kit::colorsFor(this).ink), 12, 0.6, 700);
    }
    std::optional<QColor> _color;
};

QColor dotColor(SharedDot dot, const OrvelColors& colors)
{
    switch (dot) {
    case SharedDot::accent: return colors.accent;
    case SharedDot::pending: return colors.info;
    case SharedDot::done: return colors.success;
    case SharedDot::muted: break;
    }
    return colors.inactive;
}

KitLabel* sharedMonoLine(const QString& text, std::function<QColor(const QWidget*)> color, double size, QWidget* parent)
{
    auto* label = new KitLabel(kit::upperCased(parent, text), [color = std::move(color), size](const QWidget* w) {
        return kit::mono(w, color(w), size, 0.6, 500);
    }, 1, Qt::AlignLeading | Qt::AlignVCenter, parent);
    return label;
}

} // namespace

SharedTopCard::SharedTopCard(const SharedNeed& need, SharedCardActions actions, QWidget* parent) : QWidget(parent)
{
    const auto l10n = catalogueOf(parent);
    auto* column = kit::column(this, {20, 18, 20, 18}, 10);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto onInverse = [](const QWidget* w) { return kit::colorsFor(w).onInverse; };
    auto* from = sharedMonoLine(l10n->appToSignFrom(kit::upperCased(parent, need.from)), onInverse, 11, this);
    from->setObjectName(QStringLiteral("sharedTopFrom"));
    top->addWidget(from, 1);
    auto* age = sharedMonoLine(sharedAge(need.when, *l10n), onInverse, 11, this);
    age->setObjectName(QStringLiteral("sharedTopAge"));
    top->addWidget(age);
    column->addLayout(top);
    auto* title = new KitLabel(need.title, [](const QWidget* w) {
        TextStyle s = kit::titleStyle(w, true);
        s.size = 26;
        s.color = kit::colorsFor(w).onInverse;
        return s;
    }, 2, Qt::AlignLeading | Qt::AlignTop, this);
    title->setObjectName(QStringLiteral("sharedTopTitle"));
    column->addWidget(title);
    QStringList details;
    if (need.message && !need.message->trimmed().isEmpty()) {
        details << QStringLiteral("“") + need.message->trimmed() + QStringLiteral("”");
    }
    if (need.signers > 1) {
        details << l10n->appHaveSigned(need.signedCount, need.signers);
    }
    _details = details.join(QStringLiteral(" · "));
    if (!_details.isEmpty()) {
        auto* line = new KitLabel(_details, [](const QWidget* w) {
            TextStyle s = kit::bodyStyle(w);
            s.color = kit::colorsFor(w).onInverse;
            return s;
        }, 2, Qt::AlignLeading | Qt::AlignTop, this);
        line->setObjectName(QStringLiteral("sharedTopDetails"));
        column->addWidget(line);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* sign = new QPushButton(kit::asWritten(l10n->appSignNow()), this);
    sign->setObjectName(QStringLiteral("sharedTopSign"));
    sign->setProperty("orvelButton", QStringLiteral("filled"));
    sign->setMinimumHeight(44);
    connect(sign, &QPushButton::clicked, this, [run = actions.sign] {
        if (run) {
            run();
        }
    });
    buttons->addWidget(sign, 1);
    auto* read = new QPushButton(kit::asWritten(l10n->appRead()), this);
    read->setObjectName(QStringLiteral("sharedTopRead"));
    read->setMinimumHeight(44);
    connect(read, &QPushButton::clicked, this, [run = actions.open] {
        if (run) {
            run();
        }
    });
    buttons->addWidget(read);
    if (actions.more) {
        auto* more = new RoundIconButton(KitIcon::more, l10n->appMoreActionsTooltip(), actions.more, false, 44);
        more->setObjectName(QStringLiteral("sharedTopMore"));
        buttons->addWidget(more);
    }
    column->addLayout(buttons);
}

void SharedTopCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& colors = kit::colorsFor(this);
    kit::paintBox(p, QRectF(rect()).adjusted(0, 0, -1, -1), kit::radius(this, 18), colors.inverse, colors.inverseLine, 1);
}

SharedNeedCard::SharedNeedCard(const SharedNeed& need, bool signKind, SharedCardActions actions, QWidget* parent)
    : QWidget(parent), _open(actions.open)
{
    const auto l10n = catalogueOf(parent);
    setCursor(Qt::PointingHandCursor);
    auto* row = kit::row(this, {14, 12, 14, 12}, 12);
    row->addWidget(new FileThumb(need.title, 40, this), 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    const QString from = kit::upperCased(parent, need.from);
    auto* kind = sharedMonoLine(signKind ? l10n->appToSignFrom(from) : l10n->appToReadFrom(from),
                                [](const QWidget* w) { return kit::colorsFor(w).inkMuted; }, 10, this);
    kind->setObjectName(QStringLiteral("sharedNeedFrom"));
    text->addWidget(kind);
    auto* title = new KitLabel(need.title, [](const QWidget* w) {
        TextStyle s = kit::bodyStyle(w);
        s.weight = 700;
        return s;
    }, 1, Qt::AlignLeading | Qt::AlignVCenter, this);
    title->setObjectName(QStringLiteral("sharedNeedTitle"));
    text->addWidget(title);
    if (actions.save) {
        auto* save = new SharedTextKey(kit::upperCased(parent, l10n->appSaveACopy()), std::nullopt, this);
        save->setObjectName(QStringLiteral("sharedNeedSave"));
        save->setFixedHeight(28);
        connect(save, &QAbstractButton::clicked, this, actions.save);
        text->addWidget(save, 0, Qt::AlignLeading);
    }
    row->addLayout(text, 1);
    const bool sign = signKind && actions.sign;
    auto* main = new QPushButton(kit::asWritten(sign ? l10n->appSign() : l10n->appOpen()), this);
    main->setObjectName(sign ? QStringLiteral("sharedNeedSign") : QStringLiteral("sharedNeedOpen"));
    main->setAccessibleName(sign ? l10n->appSignTitle(need.title) : l10n->appOpenTitle(need.title));
    if (sign) {
        main->setProperty("orvelButton", QStringLiteral("filled"));
    }
    main->setMinimumHeight(40);
    connect(main, &QPushButton::clicked, this, [run = sign ? actions.sign : actions.open] {
        if (run) {
            run();
        }
    });
    row->addWidget(main, 0, Qt::AlignVCenter);
    if (actions.more) {
        auto* more = new RoundIconButton(KitIcon::more, l10n->appMoreActionsTooltip(), actions.more, false, 40);
        more->setObjectName(QStringLiteral("sharedNeedMore"));
        row->addWidget(more, 0, Qt::AlignVCenter);
    }
}

void SharedNeedCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& colors = kit::colorsFor(this);
    kit::paintBox(p, QRectF(rect()).adjusted(0, 0, -1, -1), kit::radius(this, 14), colors.surface, colors.stroke,
                  kit::borderWidth(this));
}

void SharedNeedCard::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _open) {
        _open();
    }
}

SharedFeedRow::SharedFeedRow(const SharedRow& row, std::function<void()> onTap, std::function<void()> onLabel,
                             QWidget* parent)
    : QAbstractButton(parent), _row(row)
{
    setCursor(onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(row.title + row.titleRest);
    auto* line = new QHBoxLayout(this);
    // The dot sits at the leading edge, which the margins do not follow by themselves.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    line->setContentsMargins(rtl ? 0 : 24, 12, rtl ? 24 : 0, 12);
    line->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* titles = new QHBoxLayout;
    titles->setSpacing(0);
    const bool bold = row.titleBold;
    const double size = row.titleSize;
    auto* title = new KitLabel(row.title, [bold, size](const QWidget* w) {
        TextStyle s = kit::bodyStyle(w);
        s.size = size;
        s.weight = bold ? 700 : 400;
        return s;
    }, 1, Qt::AlignLeading | Qt::AlignVCenter, this);
    title->setObjectName(QStringLiteral("sharedRowTitle"));
    titles->addWidget(title, 0);
    if (!row.titleRest.isEmpty()) {
        auto* rest = new KitLabel(row.titleRest, [size](const QWidget* w) {
            TextStyle s = kit::bodyStyle(w);
            s.size = size;
            return s;
        }, 1, Qt::AlignLeading | Qt::AlignVCenter, this);
        rest->setObjectName(QStringLiteral("sharedRowTitleRest"));
        titles->addWidget(rest, 1);
    } else {
        titles->addStretch(1);
    }
    text->addLayout(titles);
    if (row.body) {
        auto* body = new KitLabel(*row.body, [](const QWidget* w) { return kit::smallStyle(w); }, 2,
                                  Qt::AlignLeading | Qt::AlignTop, this);
        body->setObjectName(QStringLiteral("sharedRowBody"));
        text->addWidget(body);
    }
    auto* meta = sharedMonoLine(row.meta, [](const QWidget* w) { return kit::colorsFor(w).inkMuted; }, 10, this);
    meta->setObjectName(QStringLiteral("sharedRowMeta"));
    text->addWidget(meta);
    line->addLayout(text, 1);
    if (row.label) {
        auto* key = new SharedTextKey(kit::upperCased(parent, *row.label), std::nullopt, this);
        key->setObjectName(QStringLiteral("sharedRowLabel"));
        std::function<void()> run = onLabel ? onLabel : onTap;
        connect(key, &QAbstractButton::clicked, this, [run] {
            if (run) {
                run();
            }
        });
        _labelButton = key;
        line->addWidget(key, 0, Qt::AlignVCenter);
    }
    connect(this, &QAbstractButton::clicked, this, [onTap] {
        if (onTap) {
            onTap();
        }
    });
}

void SharedFeedRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& colors = kit::colorsFor(this);
    p.fillRect(QRectF(0, 0, width(), 1), colors.divider);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QPointF centre(rtl ? width() - 7 : 7, 22);
    const QColor color = dotColor(_row.dot, colors);
    if (_row.ring) {
        p.setPen(QPen(color, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 8, 8);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, 5, 5);
}

} // namespace orvel
