#include "screens/onboarding/tour_pages.h"

#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/settings_rows.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/theme/orvel_colors.h"
#include "ui/theme/style_builders.h"
#include "ui/theme/text_scale.h"
#include "ui/theme/theme_scope.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvel {

namespace {

enum class TourTag { none, now, soon };

const OrvelColors& tourPalette(const QWidget* context)
{
    return colorsOf(ThemeScope::of(context));
}

// A label set from the edge its window reads from. Qt aligns a label by its
// own text's direction, so a name of Latin letters ("Tax-return.pdf", "Mac")
// would stand at the far end of a right-to-left row, away from its icon.
class LeadingLabel : public PlainLabel {
public:
    LeadingLabel(const QString& text, QWidget* parent) : PlainLabel(text, parent) { alignToLeadingEdge(); }

protected:
    void changeEvent(QEvent* event) override
    {
        PlainLabel::changeEvent(event);
        if (event->type() == QEvent::LayoutDirectionChange) {
            alignToLeadingEdge();
        }
    }

private:
    void alignToLeadingEdge()
    {
        const Qt::Alignment edge = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        setAlignment(Qt::AlignAbsolute | edge | Qt::AlignVCenter);
    }
};

QLabel* tourText(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent = nullptr)
{
    auto* label = new LeadingLabel(text, parent);
    label->setFont(kit::fontOf(style, text));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    label->setWordWrap(true);
    return label;
}

TextStyle tourBodyStyle(const QWidget* context, double size = 15, int weight = 400)
{
    TextStyle style = OrvelThemeContext::text(context).bodyLarge;
    style.size = size;
    style.weight = weight;
    return style;
}

// The page's column: at most 680 wide and centred, scrolling when too low.
QWidget* tourPageFrame(const QString& name, const QList<QWidget*>& children, const QList<int>& gaps)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* outer = kit::row(inner, {20, 20, 20, 20});
    auto* column = new QWidget(inner);
    column->setMaximumWidth(680);
    auto* layout = kit::column(column, {}, 0);
    layout->addStretch(1);
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (i > 0) {
            layout->addSpacing(gaps.value(i - 1, 16));
        }
        layout->addWidget(children[i]);
    }
    layout->addStretch(1);
    outer->addWidget(column, 1);
    scroll->setWidget(inner);
    return scroll;
}

QWidget* tourHeading(const QWidget* context, const QString& title, const QString& body)
{
    const OrvelColors& colors = tourPalette(context);
    auto* box = new QWidget;
    auto* layout = kit::column(box, {}, 8);
    TextStyle hero = heroStyle(context, 30, colors.ink);
    hero.lineHeight = 1.1;
    auto* titleLabel = tourText(title, hero, colors.ink, box);
    titleLabel->setObjectName(QStringLiteral("tourTitle"));
    titleLabel->setAccessibleName(title);
    layout->addWidget(titleLabel);
    auto* bodyLabel = tourText(body, tourBodyStyle(context), colors.inkMuted, box);
    bodyLabel->setObjectName(QStringLiteral("tourBody"));
    layout->addWidget(bodyLabel);
    return box;
}

QWidget* tourTagPill(TourTag tag, const AppLocalizations& l10n)
{
    const QString text = tag == TourTag::now ? l10n.tourTagNow() : l10n.tourTagSoon();
    auto* label = new PlainLabel(text);
    label->setObjectName(QStringLiteral("tourTag"));
    TextStyle mono;
    mono.family = QStringLiteral("JetBrainsMono");
    mono.size = 11;
    mono.weight = 800;
    mono.letterSpacing = 0.3;
    label->setFont(kit::fontOf(mono, text));
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 2px solid %1; border-radius: 11px; padding: 1px 8px;")
                             .arg(tourColors::nearBlack.name(), (tag == TourTag::now ? tourColors::mint : tourColors::lilac).name()));
    return label;
}

// An information chip: an icon (or a leading mark), a heavy label and an optional tag.
QWidget* tourInfoChip(const QWidget* context, SettingsGlyph icon, const QString& label, TourTag tag = TourTag::none,
                  QColor fill = QColor(), QWidget* mark = nullptr)
{
    const OrvelColors& colors = tourPalette(context);
    auto* chip = new TourSticker(fill.isValid() ? fill : colors.surface, 14, 2, 12, 48);
    chip->setObjectName(QStringLiteral("tourChip"));
    chip->setAccessibleName(label);
    const QColor content = fill.isValid() ? tourColors::nearBlack : colors.ink;
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    if (mark) {
        mark->setParent(chip);
        row->addWidget(mark, 0, Qt::AlignVCenter);
    } else {
        row->addWidget(new SettingsIconView(icon, 24, content, false, chip), 0, Qt::AlignVCenter);
    }
    auto* text = tourText(label, tourBodyStyle(context, 15, 800), content, chip);
    text->setObjectName(QStringLiteral("tourChipLabel"));
    if (tag != TourTag::none && largeTextInEffect(context)) {
        // Large text leaves no room beside the label: the tag goes under it.
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(text);
        column->addWidget(tourTagPill(tag, *catalogueOf(context)), 0, Qt::AlignLeading);
        row->addLayout(column, 1);
    } else {
        // The label takes the row's width, not an alignment's: a layout asks
        // an aligned label its height at the row's width, so a label that
        // wraps in its own narrower box would lose its lines.
        row->addWidget(text, 1);
        if (tag != TourTag::none) {
            row->addSpacing(8);
            row->addWidget(tourTagPill(tag, *catalogueOf(context)), 0, Qt::AlignVCenter);
        }
    }
    static_cast<QVBoxLayout*>(chip->layout())->addLayout(row);
    return chip;
}

QWidget* tourBigIcon(SettingsGlyph icon, QColor fill)
{
    auto* holder = new QWidget;
    auto* layout = kit::row(holder, {});
    auto* box = new TourSticker(fill, 32, 5, 29, 0, holder);
    box->setFixedSize(135, 135);
    static_cast<QVBoxLayout*>(box->layout())->addWidget(new SettingsIconView(icon, 68, tourColors::nearBlack, false, box),
                                                        0, Qt::AlignCenter);
    layout->addWidget(box);
    layout->addStretch(1);
    return holder;
}

// A goal chip: toggled by a click, filled with the accent when chosen.
class TourGoalChip : public TourSticker {
public:
    TourGoalChip(const QWidget* context, TourGoal goal, bool chosen, std::function<void(TourGoal)> onToggle)
        : TourSticker(chosen ? tourPalette(context).accent : tourPalette(context).surface, 12, 2, 12, 48),
          _goal(goal), _onToggle(std::move(onToggle))
    {
        const OrvelColors& colors = tourPalette(context);
        const QString label = TourGoalInfo::label(goal, *catalogueOf(context));
        setObjectName(QStringLiteral("tour-goal-") + toString(goal));
        setAccessibleName(label);
        setProperty("chosen", chosen);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        const QColor content = chosen ? tourColors::nearBlack : colors.ink;
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new SettingsIconView(TourGoalInfo::icon(goal), 22, content, false, this), 0, Qt::AlignVCenter);
        row->addWidget(tourText(label, tourBodyStyle(context, 15, 800), content, this), 1);
        if (chosen) {
            row->addWidget(new SettingsIconView(KitIcon::checkCircle, 18, content, false, this), 0, Qt::AlignVCenter);
        }
        static_cast<QVBoxLayout*>(layout())->addLayout(row);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            auto toggle = _onToggle;
            toggle(_goal);
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space) {
            auto toggle = _onToggle;
            toggle(_goal);
            return;
        }
        TourSticker::keyPressEvent(event);
    }

private:
    TourGoal _goal;
    std::function<void(TourGoal)> _onToggle;
};

QWidget* tourSignLine(double fraction, const QColor& colour)
{
    auto* holder = new QWidget;
    auto* layout = kit::row(holder, {}, 0);
    auto* bar = new QWidget(holder);
    bar->setFixedHeight(8);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(colour.name(QColor::HexArgb)));
    layout->addWidget(bar, int(fraction * 100));
    layout->addStretch(100 - int(fraction * 100));
    return holder;
}

} // namespace

TourSticker::TourSticker(QColor fill, double radius, int depth, int margin, int minimumHeight, QWidget* parent)
    : QWidget(parent), _fill(std::move(fill)), _radius(radius), _depth(depth), _margin(margin)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    placeMargins();
    if (minimumHeight > 0) {
        setMinimumHeight(minimumHeight + depth);
    }
}

void TourSticker::placeMargins()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    layout()->setContentsMargins(_margin + 2 + (rtl ? _depth : 0), _margin + 2, _margin + 2 + (rtl ? 0 : _depth),
                                 _margin + 2 + _depth);
}

void TourSticker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeMargins();
    }
}

void TourSticker::paintEvent(QPaintEvent*)
{
    const OrvelColors& colors = tourPalette(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect()).adjusted(rtl ? _depth + 1 : 1, 1, rtl ? -1 : -_depth - 1, -_depth - 1);
    const QRectF shadow = box.translated(rtl ? -_depth : _depth, _depth);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.shadow);
    painter.drawRoundedRect(shadow, _radius, _radius);
    painter.setPen(QPen(colors.stroke, 2));
    painter.setBrush(_fill);
    painter.drawRoundedRect(box, _radius, _radius);
}

TourButton::TourButton(const QString& label, std::function<void()> onTap, QColor colour, bool arrow, QWidget* parent)
    : QAbstractButton(parent), _colour(std::move(colour)), _arrow(arrow)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(56);
    TextStyle style = tourBodyStyle(this, 16, 800);
    setFont(kit::fontOf(style, label));
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) {
            onTap();
        }
    });
}

QSize TourButton::sizeHint() const
{
    const int text = fontMetrics().horizontalAdvance(this->text());
    return {text + 56 + (_arrow ? 30 : 0), 56};
}

void TourButton::paintEvent(QPaintEvent*)
{
    const OrvelColors& colors = tourPalette(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int depth = isDown() ? 1 : 4;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(rtl ? 5 : 1, 1, rtl ? -1 : -5, -5).translated(isDown() ? (rtl ? -3 : 3) : 0, isDown() ? 3 : 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.shadow);
    painter.drawRoundedRect(box.translated(rtl ? -depth : depth, depth), 14, 14);
    painter.setPen(QPen(hasFocus() ? colors.ink : colors.stroke, 2));
    painter.setBrush(_colour.isValid() ? _colour : colors.accent);
    painter.drawRoundedRect(box, 14, 14);
    painter.setPen(tourColors::nearBlack);
    painter.setFont(font());
    const int text = fontMetrics().horizontalAdvance(this->text());
    const double total = text + (_arrow ? 30 : 0);
    const double start = box.center().x() - total / 2;
    QRectF textRect(rtl ? box.center().x() + total / 2 - text : start, box.top(), text, box.height());
    painter.drawText(textRect, Qt::AlignCenter, this->text());
    if (_arrow) {
        const QRectF arrowRect(rtl ? textRect.left() - 30 : textRect.right() + 8, box.center().y() - 11, 22, 22);
        paintKitIcon(painter, KitIcon::arrowForward, arrowRect, tourColors::nearBlack, rtl);
    }
}

QWidget* goalsPage(const QWidget* context, const QList<TourGoal>& goals, std::function<void(TourGoal)> onToggle)
{
    const AppLocalizations& l10n = *catalogueOf(context);
    auto* chips = new QWidget;
    auto* grid = new QGridLayout(chips);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    // Two to a row, or one at full width when the text is large.
    const int perRow = largeTextInEffect(context) ? 1 : 2;
    int index = 0;
    for (TourGoal goal : TourGoalInfo::offered()) {
        grid->addWidget(new TourGoalChip(context, goal, goals.contains(goal), onToggle), index / perRow, index % perRow);
        ++index;
    }
    QWidget* page = tourPageFrame(QStringLiteral("tour-page-goals"), {tourHeading(context, l10n.tourGoalsTitle(), l10n.tourGoalsSub()), chips}, {16});
    return page;
}

QWidget* toolkitPage(const QWidget* context, const QList<TourGoal>& goals)
{
    const AppLocalizations& l10n = *catalogueOf(context);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("tour-toolkit-list"));
    auto* layout = kit::column(list, {0, 0, 0, 4}, 8);
    for (const AppTool& tool : TourGoals::toolsFor(goals)) {
        auto* badge = new ToolIconBadge(toolKitIcon(tool), tool.category, 36);
        badge->setAccessibleName(QString());
        QWidget* chip = tourInfoChip(context, KitIcon::tool, tool.title(l10n), TourTag::none, QColor(), badge);
        chip->setProperty("toolId", toString(tool.id));
        layout->addWidget(chip);
    }
    QWidget* page = tourPageFrame(QStringLiteral("tour-page-toolkit"),
                              {tourHeading(context, l10n.tourToolkitTitle(), l10n.tourToolkitSub()), list}, {16});
    return page;
}

QWidget* compressPage(const QWidget* context)
{
    const AppLocalizations& l10n = *catalogueOf(context);
    const OrvelColors& colors = tourPalette(context);
    auto* card = new TourSticker(colors.surface, 16, 5, 16, 0);
    card->setObjectName(QStringLiteral("tour-sample"));
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    auto* file = new QHBoxLayout;
    file->setSpacing(8);
    file->addWidget(new SettingsIconView(KitIcon::pdf, 22, colors.ink, false, card));
    file->addWidget(tourText(l10n.tourSampleFile(), tourBodyStyle(context, 15, 800), colors.ink, card), 1);
    column->addLayout(file);
    column->addSpacing(12);
    column->addWidget(tourText(QStringLiteral("-91%"), heroStyle(context, 48, colors.ink), colors.ink, card));
    column->addSpacing(4);
    column->addWidget(tourText(l10n.tourSampleSizes(), tourBodyStyle(context, 15, 800), colors.ink, card));
    column->addSpacing(12);
    auto* bar = new QWidget(card);
    bar->setFixedHeight(14);
    bar->setStyleSheet(QStringLiteral("background: %1; border: 2px solid %2; border-radius: 7px;")
                           .arg(tourColors::mint.name(), colors.stroke.name(QColor::HexArgb)));
    column->addWidget(bar);
    column->addSpacing(8);
    column->addWidget(tourText(l10n.tourSampleNote(), tourBodyStyle(context, 13), colors.inkMuted, card));
    QWidget* page = tourPageFrame(QStringLiteral("tour-page-compress"),
                              {card, tourInfoChip(context, KitIcon::lock, l10n.tourOnDevice()),
                               tourHeading(context, l10n.tourCompressTitle(), l10n.tourCompressBody())},
                              {16, 20});
    return page;
}

QWidget* signPage(const QWidget* context)
{
    const AppLocalizations& l10n = *catalogueOf(context);
    const OrvelColors& colors = tourPalette(context);
    auto* sketch = new TourSticker(colors.surface, 16, 5, 16, 150);
    sketch->setObjectName(QStringLiteral("tour-sign-sketch"));
    auto* column = static_cast<QVBoxLayout*>(sketch->layout());
    column->addWidget(tourSignLine(0.7, colors.surfaceMuted));
    column->addSpacing(10);
    column->addWidget(tourSignLine(0.9, colors.surfaceMuted));
    column->addSpacing(16);
    column->addWidget(new SettingsIconView(KitIcon::pen, 48, colors.accent, false, sketch));
    auto* rule = new QWidget(sketch);
    rule->setFixedHeight(2);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(colors.stroke.name(QColor::HexArgb)));
    column->addSpacing(5);
    column->addWidget(rule);
    column->addSpacing(5);
    auto toolChip = [&](ToolId id) {
        const AppTool& tool = AppTool::byId(id);
        return tourInfoChip(context, toolKitIcon(tool), tool.title(l10n));
    };
    QWidget* page = tourPageFrame(QStringLiteral("tour-page-sign"),
                              {sketch, toolChip(ToolId::signatureVault), toolChip(ToolId::sendForSignature),
                               tourHeading(context, l10n.tourSignTitle(), l10n.tourSignBody())},
                              {16, 8, 20});
    return page;
}

QWidget* offlinePage(const QWidget* context)
{
    const AppLocalizations& l10n = *catalogueOf(context);
    QWidget* page = tourPageFrame(QStringLiteral("tour-page-offline"),
                              {tourBigIcon(DesktopIcon::wifiOff, tourColors::sky),
                               tourInfoChip(context, KitIcon::checkCircle, l10n.tourOfflineChip(), TourTag::none, tourColors::mint),
                               tourHeading(context, l10n.tourOfflineTitle(), l10n.tourOfflineBody())},
                              {20, 20});
    return page;
}

QWidget* devicesPage(const QWidget* context)
{
    const AppLocalizations& l10n = *catalogueOf(context);
    QWidget* page =
        tourPageFrame(QStringLiteral("tour-page-devices"),
                      {tourInfoChip(context, DesktopIcon::computer, l10n.tourDeviceLinux(), TourTag::now),
                       tourInfoChip(context, DesktopIcon::phone, l10n.tourDevicePhone(), TourTag::now),
                       tourInfoChip(context, DesktopIcon::globe, l10n.tourDeviceWeb(), TourTag::now),
                       tourInfoChip(context, DesktopIcon::laptop, QStringLiteral("Mac"), TourTag::soon),
                       tourInfoChip(context, DesktopIcon::computer, QStringLiteral("Windows"), TourTag::soon),
                       tourInfoChip(context, KitIcon::cloud, l10n.tourDeviceCloud(), TourTag::now),
                       tourHeading(context, l10n.tourDevicesTitle(), l10n.tourDevicesBody())},
                      {8, 8, 8, 8, 8, 20});
    return page;
}

} // namespace orvel
