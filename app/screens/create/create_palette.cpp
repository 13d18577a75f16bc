/*
 * Shows the editor's side panel: tiles that insert blocks, the signature panel, and a list of the
 * document's blocks that can be clicked to select or dragged by a handle to reorder. The
 * controller holds the document and the selection; its changed signal runs CreatePalette::sync,
 * which updates the tiles and has the list rebuild its rows from scratch. The list handles the
 * mouse through an event filter on its rows and handles, and sends the result to the controller in
 * queued calls, because a rebuild deletes the very widgets that deliver those events.
 */
#include "screens/create/create_palette.h"

#include "l10n/app_localizations.h"
#include "screens/create/create_kinds.h"
#include "screens/signatures/signature_panel.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/theme/theme_scope.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The drag handle of a block row.
class CreateRowHandle : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintKitIcon(painter, KitIcon::dragHandle, QRectF(0, 0, 20, 20), palette().color(QPalette::WindowText));
    }
};

} // namespace

// ---- block list ----

CreateBlockList::CreateBlockList(CreateEditorController* controller, QWidget* parent)
    : QWidget(parent), _controller(controller)
{
    setObjectName(QStringLiteral("create-blocks"));
    _rows = kit::column(this, {}, 2);
    rebuild();
}

// Finds the row by the object name that rebuild gave it; an id with no row gives null.
QWidget* CreateBlockList::row(const QString& id) const
{
    return findChild<QWidget*>(QStringLiteral("create-row-") + id);
}

// Deletes the rows at once rather than later, so it must not run while a row or its handle is
// still handling an event.
void CreateBlockList::rebuild()
{
    if (!_controller || _controller->disposed()) {
        return;
    }
    for (QWidget* w : _rowWidgets) {
        delete w;
    }
    _rowWidgets.clear();
    // Deleting a row already takes its item out of the layout. This clears what is left, such as
    // the stretch from the last rebuild, which would otherwise pile up.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        delete item;
    }
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = OrvelThemeContext::colors(this);
    const auto& selected = _controller->selectedId();
    for (const CreateBlock& block : _controller->document().blocks) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("create-row-") + block.id);
        row->setAutoFillBackground(block.id == selected);
        if (block.id == selected) {
            QPalette p = row->palette();
            p.setColor(QPalette::Window, colors.highlight);
            row->setPalette(p);
        }
        auto* h = kit::row(row, {6, 4, 6, 4}, 8);
        auto* icon = new PlainLabel;
        icon->setPixmap(createKindIcon(createKindOf(block), colors.ink, 20).pixmap(20, 20));
        h->addWidget(icon);
        auto* text = new PlainLabel;
        const QString summary = createBlockSummary(l10n, block);
        // The summary is already cut by character count; this also limits it to 150 pixels, and
        // the tooltip keeps the text as it was before this second cut.
        text->setText(text->fontMetrics().elidedText(summary, Qt::ElideRight, 150));
        kit::setToolTipText(text, summary);
        h->addWidget(text, 1);
        auto* handle = new CreateRowHandle;
        handle->setObjectName(QStringLiteral("create-row-handle"));
        handle->setCursor(Qt::OpenHandCursor);
        // The filter sits on both the handle and the row, so that eventFilter can tell a drag from
        // a click by the widget that got the event.
        handle->installEventFilter(this);
        h->addWidget(handle);
        row->installEventFilter(this);
        row->setCursor(Qt::PointingHandCursor);
        _rows->addWidget(row);
        _rowWidgets.append(row);
    }
    _rows->addStretch();
}

// Returns a gap, not a row: 0 is above the first row and the row count is below the last. With two
// rows whose centres are at 14 and 46, a y of 20 gives 1 and a y of 50 gives 2.
int CreateBlockList::dropIndexAt(int y) const
{
    for (int i = 0; i < _rowWidgets.size(); ++i) {
        if (y < _rowWidgets[i]->geometry().center().y()) {
            return i;
        }
    }
    return int(_rowWidgets.size());
}

bool CreateBlockList::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !_controller) {
        return false;
    }
    // A handle stands for the row that is its parent. Widgets that lead to no current row are left
    // alone by the index test below.
    QWidget* row = widget->objectName() == QLatin1String("create-row-handle") ? widget->parentWidget() : widget;
    const int index = int(_rowWidgets.indexOf(row));
    if (index < 0) {
        return false;
    }
    const bool onHandle = row != widget;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (onHandle) {
            _dragFrom = index;
            // The drop place is set only by a move, so pressing and releasing the handle without
            // moving reorders nothing.
            _dropAt.reset();
            return true;
        }
        return false;
    case QEvent::MouseMove:
        if (_dragFrom) {
            const auto* move = static_cast<QMouseEvent*>(event);
            // The event's own position is relative to the handle, so the global one is converted
            // to the list's coordinates, in which the row geometry is given.
            _dropAt = dropIndexAt(mapFromGlobal(move->globalPosition().toPoint()).y());
            update();
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease: {
        if (_dragFrom) {
            // Both drag values are cleared before anything else happens, so the repaint that
            // follows no longer draws the drop line.
            const int from = *std::exchange(_dragFrom, std::nullopt);
            const std::optional<int> gap = std::exchange(_dropAt, std::nullopt);
            update();
            if (gap) {
                // A gap below the dragged row counts the row itself.
                const int to = *gap > from ? *gap - 1 : *gap;
                // Dragging row 1 to gap 3 gives a target of 2. Gaps 1 and 2 lie on either side of
                // the row itself and both give 1, so nothing is sent.
                if (to != from) {
                    QPointer<CreateEditorController> controller = _controller;
                    // Queued for the same reason as the selection below: the reorder can rebuild
                    // the list and delete the handle whose release is being handled. The guarded
                    // pointer covers a controller deleted before the call runs.
                    QMetaObject::invokeMethod(this, [controller, from, to] {
                        if (controller) {
                            controller->reorder(from, to);
                        }
                    }, Qt::QueuedConnection);
                }
            }
            // A release that ends a drag stops here, so using the handle never also selects the
            // row.
            return true;
        }
        // The id is what follows the prefix in the row's object name, so this must match the name
        // set in rebuild: "create-row-b7" gives "b7".
        const QString id = row->objectName().mid(QStringLiteral("create-row-").size());
        QPointer<CreateEditorController> controller = _controller;
        // The list is rebuilt by the selection: let this event finish first.
        QMetaObject::invokeMethod(this, [controller, id] {
            if (controller) {
                controller->select(id);
            }
        }, Qt::QueuedConnection);
        return true;
    }
    default: return false;
    }
}

void CreateBlockList::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!_dropAt) {
        return;
    }
    // The line is 3 pixels high and centred on y: for a row whose top is at 40, y is 39 and pixels
    // 38 to 40 are filled. The gap after the last row has no row below it, so that row's bottom
    // edge is used instead.
    int y = 0;
    if (*_dropAt < _rowWidgets.size()) {
        y = _rowWidgets[*_dropAt]->geometry().top() - 1;
    } else if (!_rowWidgets.isEmpty()) {
        y = _rowWidgets.last()->geometry().bottom() + 1;
    }
    QPainter painter(this);
    painter.fillRect(QRect(0, y - 1, width(), 3), OrvelThemeContext::colors(this).accent);
}

// ---- palette ----

CreatePalette::CreatePalette(CreateEditorController* controller, QWidget* parent)
    : QWidget(parent), _controller(controller)
{
    setObjectName(QStringLiteral("create-palette"));
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = OrvelThemeContext::colors(this);
    auto* v = kit::column(this, {12, 12, 12, 12}, 8);

    auto* upper = new QWidget;
    auto* uv = kit::column(upper, {}, 8);
    uv->addWidget(createCaptionLabel(l10n.createMoreBlocks()));
    // Two tiles fit across the panel; the third wraps.
    auto* tiles = new QGridLayout;
    tiles->setSpacing(8);
    int tileIndex = 0;
    for (CreateBlockKind kind : {CreateBlockKind::divider, CreateBlockKind::pageBreak, CreateBlockKind::spacer}) {
        auto* tile = new QToolButton;
        tile->setObjectName(QStringLiteral("create-add-") + createKindName(kind));
        tile->setText(kit::asWritten(createKindLabel(l10n, kind)));
        tile->setAccessibleName(tile->text());
        tile->setIcon(createKindIcon(kind, colors.ink));
        tile->setIconSize(QSize(22, 22));
        tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tile->setFixedSize(96, 64);
        tile->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid %1; border-radius: 10px; }")
                                .arg(colors.hairline.name()));
        connect(tile, &QToolButton::clicked, this, [this, kind] {
            if (_controller) {
                createInsertKind(l10nOf(this), _controller, kind);
            }
        });
        // Indexes 0, 1 and 2 land in row 0 column 0, row 0 column 1 and row 1 column 0.
        tiles->addWidget(tile, tileIndex / 2, tileIndex % 2);
        ++tileIndex;
        _inserts.append(tile);
    }
    // The empty third column takes the spare width, which keeps the fixed-size tiles together at
    // the left.
    tiles->setColumnStretch(2, 1);
    uv->addLayout(tiles);
    uv->addSpacing(8);
    auto* signatures = new SignaturePanel;
    signatures->setObjectName(QStringLiteral("create-signature-panel"));
    uv->addWidget(signatures);
    uv->addStretch();
    auto* upperScroll = new QScrollArea;
    upperScroll->setWidget(upper);
    upperScroll->setWidgetResizable(true);
    upperScroll->setFrameShape(QFrame::NoFrame);
    upperScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The upper part and the block list scroll separately and share the free height 3 to 2.
    v->addWidget(upperScroll, 3);

    v->addWidget(createCaptionLabel(l10n.createBlocks()));
    _list = new CreateBlockList(controller, this);
    auto* listScroll = new QScrollArea;
    listScroll->setWidget(_list);
    listScroll->setWidgetResizable(true);
    listScroll->setFrameShape(QFrame::NoFrame);
    listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->addWidget(listScroll, 2);

    connect(controller, &CreateEditorController::changed, this, [this] { sync(); });
    // Sets the tiles' first enabled state, which the signal would not do until the next change. It
    // needs the list to exist already, as sync rebuilds it.
    sync();
}

void CreatePalette::sync()
{
    if (!_controller || _controller->disposed()) {
        return;
    }
    // The tiles are disabled once the document holds maxBlocks blocks, and enabled again when one
    // is removed.
    const bool room = _controller->document().blocks.size() < CreateDocument::maxBlocks;
    for (QWidget* tile : _inserts) {
        tile->setEnabled(room);
    }
    _list->rebuild();
}

} // namespace orvel
