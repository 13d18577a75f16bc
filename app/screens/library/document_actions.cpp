/*
 * Builds the column of actions for one document: the open slab, a row with share, save and more,
 * and a grid of tools that may end with a key passed in by the caller. The keys share one face
 * layout and the FocusKey class, which adds Enter and a focus ring. The callbacks are handed over
 * at construction and the file is fixed then, so another file or tool list needs a new widget.
 */
#include "screens/library/document_actions.h"

#include "l10n/app_localizations.h"
#include "screens/home/home_paint.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/key_button.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/mono_label.h"
#include "ui/kit/slab.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/library/file_actions.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace orvel {

namespace {

// A kit key that Enter taps while it has focus, with a ring to show it.
class FocusKey : public KeyButton {
public:
    FocusKey(QWidget* face, KeyButtonOptions options)
        : KeyButton(face, std::move(options))
    {
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // Return and the keypad's Enter both click the key; other keys go to the base class.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        KeyButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override
    {
        // The base paints first, so the ring lies on top of the key's box. The ring is inset by 3
        // pixels and leaves out the shadow's room at the right and bottom.
        KeyButton::paintEvent(event);
        if (hasFocus()) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(kit::roles(this).selection, 2));
            p.setBrush(Qt::NoBrush);
            const double room = kit::shadowRoom(this);
            p.drawRoundedRect(QRectF(0, 0, width() - room, height() - room).adjusted(3, 3, -3, -3), 10, 10);
        }
    }
};

class IconGlyph : public QWidget {
public:
    IconGlyph(KitIcon icon, int size)
        : _icon(icon)
    {
        setFixedSize(size, size);
        // The glyph is only part of a key's face, so the mouse must reach the key behind it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The last argument is true in a right-to-left layout, so the icon can follow the reading
        // direction.
        paintKitIcon(p, _icon, QRectF(rect()), kit::roles(this).body, layoutDirection() == Qt::RightToLeft);
    }

private:
    KitIcon _icon;
};

// An icon over a one-line label, centred: the face of a key.
QWidget* keyFace(QWidget* icon, const QString& label, double size)
{
    auto* face = new QWidget;
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = kit::column(face, {}, 4);
    column->addStretch(1);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* text = new KitLabel(
        label, [size](const QWidget* w) { return homeText(kit::roles(w).body, size, 600); }, 1, Qt::AlignCenter);
    text->setMinimumWidth(0);
    column->addWidget(text);
    column->addStretch(1);
    return face;
}

QWidget* actionKey(const char* name, KitIcon icon, const QString& label, std::function<void()> onTap)
{
    KeyButtonOptions options;
    options.onTap = std::move(onTap);
    options.height = 56;
    options.padding = QMargins(6, 6, 6, 6);
    // The text is drawn by a child label, so the key itself is given the name for screen readers.
    options.accessibleLabel = label;
    auto* key = new FocusKey(keyFace(new IconGlyph(icon, 18), label, 12), std::move(options));
    key->setObjectName(QString::fromLatin1(name));
    return key;
}

QWidget* toolKey(const DocumentTool& tool)
{
    KeyButtonOptions options;
    options.onTap = tool.run;
    // The same height and padding as AllToolsKey, so the keys line up when both stand in one grid
    // row.
    options.height = 76;
    options.padding = QMargins(6, 8, 6, 8);
    options.accessibleLabel = tool.label;
    auto* badge = new ToolIconBadge(toolKitIcon(tool.tool), tool.tool.category, 24);
    badge->setFixedSize(24, 24);
    auto* key = new FocusKey(keyFace(badge, tool.label, 14), std::move(options));
    key->setObjectName(QStringLiteral("document-tool"));
    // Tool keys all have the same object name; this property tells them apart.
    key->setProperty("orvelTool", toString(tool.tool.id));
    return key;
}

} // namespace

DocumentActions::DocumentActions(QString file, QList<DocumentTool> tools, std::function<void()> onOpen,
    std::function<void()> onMore, QWidget* allToolsKey, QWidget* parent)
    : QWidget(parent)
    , _file(std::move(file))
{
    setObjectName(QStringLiteral("DocumentActions"));
    const auto l10n = catalogueOf(this);
    auto* column = kit::column(this, {}, 14);

    SlabOptions open;
    open.title = l10n->appOpen();
    open.onTap = std::move(onOpen);
    open.primary = true;
    open.icon = KitIcon::eye;
    open.height = 64;
    auto* slab = new Slab(open);
    slab->setObjectName(QStringLiteral("document-open"));
    slab->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(slab);

    auto* keys = new QHBoxLayout;
    keys->setSpacing(8);
    // The key callbacks hold a QPointer and a copy of the path instead of this, as sharing or
    // saving can still be running when the widget goes. The connection has the widget as its
    // context and does nothing on completion.
    const QPointer<QWidget> where(this);
    const QString shown = _file;
    keys->addWidget(actionKey("document-share", KitIcon::upload, l10n->signRouteShare(),
                        [where, shown] { QCoro::connect(shareFile(where, {shown}), where.data(), [] {}); }),
        1);
    keys->addWidget(actionKey("document-save", KitIcon::device, l10n->uiActionSaveToDevice(),
                        [where, shown] { QCoro::connect(saveToDevice(where, shown), where.data(), [] {}); }),
        1);
    keys->addWidget(actionKey("document-more", KitIcon::more, l10n->appMore(), std::move(onMore)), 1);
    // The key row has no parent of its own; adding it here makes this widget the parent of the
    // keys and so their owner.
    column->addLayout(keys);

    auto* caption = new MonoLabel(l10n->docDoMore());
    caption->setObjectName(QStringLiteral("document-do-more"));
    kit::setAccessibleRole(caption, QAccessible::Heading);
    column->addWidget(caption);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Equal stretch gives the columns the same width, also when the last row is not full.
    for (int c = 0; c < columns; ++c) {
        grid->setColumnStretch(c, 1);
    }
    int cell = 0;
    for (const DocumentTool& tool : tools) {
        // Fills row by row: cell 0 starts the first row, and the cell numbered columns starts the
        // second.
        grid->addWidget(toolKey(tool), cell / columns, cell % columns);
        ++cell;
    }
    // After the loop cell is the first free place, so this key follows the last tool, or comes
    // first when there are no tools.
    if (allToolsKey) {
        grid->addWidget(allToolsKey, cell / columns, cell % columns);
    }
    column->addLayout(grid);
    // Takes up spare height, so the content stays at the top.
    column->addStretch(1);
}

} // namespace orvel
