/*
 * Lists saved signatures as tiles and text stamps as chips, and lets the user drag either onto a
 * drop area in the same window. The drag is built from plain mouse events: the source moves a
 * faded picture of itself, finds the area under the pointer in a shared registry, lights its hint,
 * and on release emits that area's dropped signal with the item and the local position. The panel
 * loads its tiles when first shown and again when the vault reports a change. A separate coroutine
 * turns a stamp kind into text and may ask for a name.
 */
#include "screens/signatures/signature_panel.h"

#include "core/async_tasks.h"
#include "core/enum_names.h"
#include "core/formatters.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/signatures/computer_signatures_question.h"
#include "screens/signatures/signature_widgets.h"
#include "services/image/image_ops.h"
#include "services/image/picture_reader.h"
#include "services/signatures/signature_vault_service.h"
#include "services/signatures/typed_signature.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/plain_label.h"
#include "ui/theme/theme_scope.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {

namespace {

// These names end up in the chips' object names, such as sign-chip-date, so changing one changes
// how its chip is found.
constexpr EnumNames<SignTextKind, 3> kindNames({{
    {SignTextKind::date, "date"},
    {SignTextKind::initials, "initials"},
    {SignTextKind::name, "name"},
}});

// Kept in order of construction, which areaAt relies on to prefer the newest area.
QList<QPointer<SignDropArea>>& registeredAreas()
{
    static QList<QPointer<SignDropArea>> list;
    return list;
}

// Tiles and chips lay out in rows that wrap, 8 apart.
class WrapBox : public QWidget {
public:
    explicit WrapBox(QWidget* parent) : QWidget(parent) {}
    void add(QWidget* child)
    {
        child->setParent(this);
        _children.append(child);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {248, heightForWidth(248)}; }
    QSize minimumSizeHint() const override { return {120, heightForWidth(248)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Measures and places with the same arithmetic, so the height promised to the layout matches
    // what resizeEvent does. At width 248 two tiles of 112 × 52 sit at x 0 and 120; a third would
    // end at 352, so it wraps to y 60 and the height is 112.
    int place(int width, bool apply) const
    {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        int x = 0, y = 0, row = 0;
        for (QWidget* child : _children) {
            const QSize size = child->sizeHint();
            // The x > 0 test lets a child wider than the box stay on its row instead of leaving an
            // empty row above it.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += row + 8;
                row = 0;
            }
            if (apply) {
                // Right to left mirrors x: at width 248 the first tile of 112 lands at 136.
                child->setGeometry(rtl ? width - x - size.width() : x, y, size.width(), size.height());
            }
            x += size.width() + 8;
            row = std::max(row, size.height());
        }
        return _children.isEmpty() ? 0 : y + row;
    }
    QList<QWidget*> _children;
};

// A saved item's tile, 112 × 52: the image fitted on white inside a 2-wide outline.
class AssetTile : public SignDragSource {
public:
    // A drag item carries either an asset or a stamp kind; the other half stays empty.
    AssetTile(const SignatureAsset& asset, QWidget* parent) : SignDragSource(SignDragItem{asset, std::nullopt}, parent)
    {
        setObjectName(QStringLiteral("sign-asset-") + asset.id);
        setAccessibleName(asset.name);
        setFixedSize(112, 52);
        // Read at up to 224 wide, twice the tile's width, so a large picture is not held at full
        // size for a small tile.
        _image = readPicture(asset.filePath, PictureRequest::atMostWide(224, false));
    }
    QSize sizeHint() const override { return {112, 52}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ThemeScope::of(this).scheme.outline, 2));
        p.setBrush(Qt::white);
        // The inset of 1 is half the pen's width, which keeps the outline inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        const QRectF area = QRectF(rect()).adjusted(6, 6, -6, -6);
        // Without a readable picture the tile stays white but can still be dragged. The area is
        // 100 × 40, so an image of 200 × 50 is drawn at 100 × 25 in its middle.
        if (!_image.isNull()) {
            const QSizeF fitted = QSizeF(_image.size()).scaled(area.size(), Qt::KeepAspectRatio);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), _image);
        }
    }

private:
    QImage _image;
};

// A stamp chip: icon, a gap of 6 and the label in a rounded outline.
class StampChip : public SignDragSource {
public:
    StampChip(SignTextKind kind, SignatureGlyph glyph, QString label, QWidget* parent)
        : SignDragSource(SignDragItem{std::nullopt, kind}, parent), _glyph(glyph), _label(std::move(label))
    {
        setObjectName(QStringLiteral("sign-chip-") + toString(kind));
        setAccessibleName(_label);
    }
    QSize sizeHint() const override
    {
        // Padding, icon, gap, text, padding: 46 plus the text, rounded up so that the label is not
        // short of room. paintEvent subtracts the same 46, so the two must change together.
        return {int(std::ceil(12 + 16 + 6 + kit::textWidth(kit::smallStyle(this), _label) + 12)), 36};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        p.setPen(QPen(ThemeScope::of(this).scheme.outline, 2));
        p.setBrush(colors.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF icon(rtl ? width() - 12 - 16 : 12, (height() - 16) / 2.0, 16, 16);
        paintSignatureGlyph(p, _glyph, icon, colors.ink);
        // Left to right the text starts at 34, after padding 12, icon 16 and gap 6. Right to left
        // it starts at 12 and ends 34 before the right edge, where the gap and the icon follow.
        const QRectF text(rtl ? 12 : 34, 0, width() - 46, height());
        kit::drawText(p, text, _label, kit::smallStyle(this).withColor(colors.ink), Qt::AlignLeading | Qt::AlignVCenter);
    }

private:
    SignatureGlyph _glyph;
    QString _label;
};

QLabel* capsLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new PlainLabel(kit::upperCased(parent, text), parent);
    label->setObjectName(name);
    return label;
}

} // namespace

QString toString(SignTextKind kind)
{
    return kindNames.toString(kind);
}

DropToSignHint::DropToSignHint(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("drop-to-sign"));
    // The hint covers the whole area while shown, so mouse events have to pass through to what
    // lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DropToSignHint::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = kit::colorsFor(this).accent;
    QColor wash = accent;
    wash.setAlphaF(0.18);
    p.fillRect(rect(), wash);
    p.setPen(QPen(accent, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    const QString text = catalogueOf(this)->signDropHere();
    const TextStyle style = kit::smallStyle(this).withColor(QColor::fromRgba(0xFF111111));
    const double textWidth = kit::textWidth(style, text);
    const double textHeight = kit::textHeight(style);
    // The pill adds 12 on each side and 4 above and below, which the text rectangle takes off
    // again. A text 100 wide in an area of 300 gives a pill 124 wide at x 88.
    const QRectF pill((width() - textWidth - 24) / 2.0, 12, textWidth + 24, textHeight + 8);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(pill, 10, 10);
    kit::drawText(p, pill.adjusted(12, 4, -12, -4), text, style, Qt::AlignCenter);
}

SignDropArea::SignDropArea(QWidget* parent) : QWidget(parent)
{
    _hint = new DropToSignHint(this);
    _hint->hide();
    registeredAreas().append(this);
}

SignDropArea::~SignDropArea()
{
    // Runs before the base destructors, while a guarded pointer to this object still compares
    // equal to its entry.
    registeredAreas().removeAll(QPointer<SignDropArea>(this));
}

QList<SignDropArea*> SignDropArea::areas()
{
    QList<SignDropArea*> shown;
    for (const QPointer<SignDropArea>& area : registeredAreas()) {
        if (area) {
            shown.append(area.data());
        }
    }
    return shown;
}

void SignDropArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _hint->setGeometry(rect());
}

void SignDropArea::setHovered(bool hovered)
{
    _hint->setGeometry(rect());
    _hint->setVisible(hovered);
    if (hovered) {
        // Children added to the area after the hint would otherwise cover it.
        _hint->raise();
    }
}

SignDragSource::SignDragSource(SignDragItem item, QWidget* parent) : QWidget(parent), _item(std::move(item))
{
    setCursor(Qt::OpenHandCursor);
}

// Only remembers where the left button went down; the drag itself begins in mouseMoveEvent once
// the pointer has gone far enough.
void SignDragSource::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        _pressed = event->globalPosition().toPoint();
    }
}

// Searches from the newest area back, so where two overlap the one built later wins. Visibility
// does not tell whether an area is covered by another, hence the order matters. Areas in other
// windows are passed over.
SignDropArea* SignDragSource::areaAt(QPoint global) const
{
    const QList<SignDropArea*> areas = SignDropArea::areas();
    for (auto it = areas.crbegin(); it != areas.crend(); ++it) {
        SignDropArea* area = *it;
        if (area->isVisible() && area->window() == window() && area->rect().contains(area->mapFromGlobal(global))) {
            return area;
        }
    }
    return nullptr;
}

void SignDragSource::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressed) {
        return;
    }
    const QPoint global = event->globalPosition().toPoint();
    if (!_copy) {
        // Distance is counted across plus down: with a start distance of 10, a move of 6 and 5
        // makes 11 and starts the drag, while a smaller wobble leaves it a plain press.
        if ((global - *_pressed).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        // The copy is a child of the window, not of the panel, so that it can travel beyond the
        // panel without being clipped.
        auto* copy = new PlainLabel(window());
        copy->setObjectName(QStringLiteral("sign-drag-copy"));
        copy->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Taken before the source gets its own fading effect below; later, the copy would be faded
        // twice.
        copy->setPixmap(grab());
        copy->resize(size());
        auto* faded = new QGraphicsOpacityEffect(copy);
        faded->setOpacity(0.8);
        copy->setGraphicsEffect(faded);
        copy->show();
        copy->raise();
        _copy = copy;
        auto* left = new QGraphicsOpacityEffect(this);
        left->setOpacity(0.4);
        setGraphicsEffect(left);
        setCursor(Qt::ClosedHandCursor);
    }
    // The copy's top left corner follows the pointer, mapped into the window's coordinates.
    _copy->move(_copy->parentWidget()->mapFromGlobal(global));
    SignDropArea* area = areaAt(global);
    // Hints change only when the pointer crosses into or out of an area, with the old one put out
    // before the new one is lit.
    if (area != _over) {
        if (_over) {
            _over->setHovered(false);
        }
        _over = area;
        if (area) {
            area->setHovered(true);
        }
    }
}

void SignDragSource::mouseReleaseEvent(QMouseEvent* event)
{
    endDrag(event->button() == Qt::LeftButton, event->globalPosition().toPoint());
}

// Ends a drag in one place, with or without a drop. A press that never became a drag has no copy
// and emits nothing; releasing another button during a drag cancels it.
void SignDragSource::endDrag(bool drop, QPoint global)
{
    _pressed.reset();
    if (!_copy) {
        return;
    }
    _copy->deleteLater();
    _copy = nullptr;
    // Removing the effect also deletes it, as the widget owns it.
    setGraphicsEffect(nullptr);
    setCursor(Qt::OpenHandCursor);
    // Looked up again at the release point, since the pointer may have moved after the last move
    // event.
    QPointer<SignDropArea> area = drop ? areaAt(global) : nullptr;
    if (_over) {
        _over->setHovered(false);
        _over = nullptr;
    }
    if (area) {
        // Emitted last, when the copy, the fading and the hint are already cleared, so a handler
        // that opens a dialog does not leave them on screen.
        emit area->dropped(_item, QPointF(area->mapFromGlobal(global)));
    }
}

SignaturePanel::SignaturePanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("signaturePanel"));
    const auto l10n = catalogueOf(this);
    auto* column = kit::column(this, {16, 16, 16, 16}, 10);
    column->addWidget(capsLabel(l10n->signPanelTitle(), QStringLiteral("signPanelTitle"), this));
    _itemsBox = new QWidget(this);
    kit::column(_itemsBox, {});
    // The box is empty until the first load ends; the minimum height holds its place meanwhile.
    _itemsBox->setMinimumHeight(48);
    column->addWidget(_itemsBox);
    column->addSpacing(6);
    column->addWidget(capsLabel(l10n->signPanelStamps(), QStringLiteral("signPanelStamps"), this));
    auto* chips = new WrapBox(this);
    chips->add(new StampChip(SignTextKind::date, SignatureGlyph::event, l10n->signChipDate(), chips));
    chips->add(new StampChip(SignTextKind::initials, SignatureGlyph::shortText, l10n->signChipInitials(), chips));
    chips->add(new StampChip(SignTextKind::name, SignatureGlyph::badge, l10n->uiName(), chips));
    column->addWidget(chips);
    auto* hint = new PlainLabel(l10n->signPanelHint(), this);
    hint->setObjectName(QStringLiteral("signPanelHint"));
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addStretch(1);
}

void SignaturePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times; the flag keeps a second show from connecting again, which
    // would run a load twice for each change. Waiting for the first show also means that the
    // question in load() is not asked by a panel still off screen.
    if (!_started) {
        _started = true;
        // The answer about the computer's items (asked here or by another
        // screen) changes what is listed.
        connect(&SignatureVaultService::changes(), &SignatureVaultChanges::valueChanged, this,
                [this] { unawaited(load(this), QStringLiteral("signature panel")); });
        unawaited(load(this), QStringLiteral("signature panel"));
    }
}

// Takes a guarded pointer because the panel can be destroyed during either wait; it is tested
// after each one before the panel is touched.
QCoro::Task<void> SignaturePanel::load(QPointer<SignaturePanel> self)
{
    // The vault's question about the computer's items comes first, as on the vault screen.
    QCoro::Task<void> asking = askAboutComputerSignatures(QPointer<QWidget>(self.data()));
    co_await std::move(asking);
    if (!self) {
        co_return;
    }
    QCoro::Task<QList<SignatureAsset>> listing = AppScope::of(self).signatures()->list();
    QList<SignatureAsset> items;
    // A failed read is logged and leaves items empty, so the panel shows its empty text instead of
    // a list from an earlier load.
    try {
        items = co_await std::move(listing);
    } catch (const std::exception& error) {
        qWarning("signature panel: the vault could not be read: %s", error.what());
    }
    if (!self) {
        co_return;
    }
    self->_items = std::move(items);
    self->showItems();
}

// Rebuilds the box from _items, which must already hold a list: load() sets it just before the
// call.
void SignaturePanel::showItems()
{
    auto* layout = static_cast<QVBoxLayout*>(_itemsBox->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* shown = item->widget()) {
            // deleteLater acts only once control is back in the event loop, so the old widget is
            // hidden now to keep it from showing among the new ones.
            shown->hide();
            shown->deleteLater();
        }
        // takeAt hands over the layout item, which is separate from the widget it holds, so both
        // have to be disposed of.
        delete item;
    }
    if (_items->isEmpty()) {
        auto* empty = new PlainLabel(catalogueOf(this)->signPanelEmpty(), _itemsBox);
        empty->setObjectName(QStringLiteral("signPanelEmpty"));
        empty->setWordWrap(true);
        layout->addWidget(empty);
        // A widget created inside a parent that is already on screen starts hidden.
        empty->show();
        return;
    }
    auto* tiles = new WrapBox(_itemsBox);
    for (const SignatureAsset& asset : *_items) {
        tiles->add(new AssetTile(asset, tiles));
    }
    layout->addWidget(tiles);
    tiles->show();
}

// Gives the text for a stamp, or none when the context is gone, the prompt is left or blank, or no
// text results. A date needs no name, and a known name skips the prompt. The context is not used
// after the wait, so it may close meanwhile.
QCoro::Task<std::optional<QString>> stampTextFor(QPointer<QWidget> context, SignTextKind kind,
                                                 std::optional<QString> knownName, std::function<void(QString)> onName)
{
    if (kind == SignTextKind::date) {
        const QString date = formatDay(QDateTime::currentDateTime());
        co_return date.isEmpty() ? std::nullopt : std::optional<QString>(date);
    }
    QString name = knownName.value_or(QString());
    if (name.isEmpty()) {
        if (!context) {
            co_return std::nullopt;
        }
        const auto l10n = catalogueOf(context);
        PromptOptions options;
        options.label = l10n->uiName();
        QCoro::Task<std::optional<QString>> asking = promptText(context, l10n->signPdfStampNameTitle(), options);
        const std::optional<QString> answer = co_await std::move(asking);
        // Leaving the prompt and entering only spaces both end as an empty name, and so as no
        // stamp.
        name = answer ? answer->trimmed() : QString();
        if (name.isEmpty()) {
            co_return std::nullopt;
        }
        // Called only for a name just typed, and with the full name even when initials are wanted,
        // so the caller can pass it back as knownName next time.
        if (onName) {
            onName(name);
        }
    }
    const QString text = kind == SignTextKind::initials ? initialsOf(name) : name;
    co_return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace orvel
