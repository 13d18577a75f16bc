/*
 * Puts together an editing screen: a top bar with the name field, a toolbar, save and export, and
 * below it the palette, the canvas and the properties side by side. They all share one controller
 * that holds the document and the selection; edits go into it, and its changed signal brings the
 * toolbar back in step. The panels can therefore be deleted and rebuilt on a theme or language
 * change without losing work. The first show builds them, so nothing may rely on them earlier.
 * Saving, exporting and dropping are coroutines that keep a QPointer to the screen and test it
 * before using the screen after a wait.
 */
#include "screens/create/create_editor_screen.h"

#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/create/create_canvas.h"
#include "screens/create/create_export_dialog.h"
#include "screens/create/create_kinds.h"
#include "screens/create/create_palette.h"
#include "screens/create/create_properties.h"
#include "services/create/create_draft_store.h"
#include "services/image/image_service.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/icon_label_button.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/label_text.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/theme_scope.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// A 2-pixel line in the theme's border colour, read when it paints.
class CreateRule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OrvelThemeContext::colors(this).hairline);
    }
};

// Fixes only the thickness; the length comes from the layout the line is put in. The caller has to
// place it there, since it is made without a parent.
QWidget* editorBorder(bool vertical)
{
    auto* line = new CreateRule;
    if (vertical) {
        line->setFixedWidth(2);
    } else {
        line->setFixedHeight(2);
    }
    return line;
}

QToolButton* toolButton(const QString& key, const QString& label, const QIcon& icon)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setText(kit::asWritten(label));
    button->setAccessibleName(label);
    kit::setToolTipText(button, label);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    return button;
}

QIcon swatchIcon(QRgb color, QColor ring, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromRgba(color));
    painter.setPen(QPen(ring, 1.5));
    painter.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    // The painter has to let go of the pixmap before the icon is made from it.
    painter.end();
    return QIcon(pixmap);
}

QString alignGlyph(CreateAlign align)
{
    switch (align) {
    case CreateAlign::left: return QStringLiteral("⇤");
    case CreateAlign::center: return QStringLiteral("↔");
    case CreateAlign::right: return QStringLiteral("⇥");
    }
    return {};
}

} // namespace

// ---- toolbar ----

CreateToolbar::CreateToolbar(CreateEditorController* controller, QWidget* parent)
    : QWidget(parent), _controller(controller)
{
    // Texts and icon colours are read once, here, so the parent must already give access to the
    // window's language and theme. A later change of either reaches the toolbar only because the
    // screen builds a new one.
    setObjectName(QStringLiteral("create-toolbar"));
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = OrvelThemeContext::colors(this);
    auto* row = new QWidget;
    auto* h = kit::row(row, {}, 2);
    // These buttons are also kept in a list so that sync can switch them off together when the
    // document has its full number of blocks. Add page stays out of it, as it has a limit of its
    // own.
    for (CreateBlockKind kind : {CreateBlockKind::heading, CreateBlockKind::text, CreateBlockKind::photo,
                                 CreateBlockKind::table, CreateBlockKind::chart}) {
        auto* button = toolButton(QStringLiteral("create-tool-") + createKindName(kind), createKindLabel(l10n, kind),
                                  createKindIcon(kind, colors.ink));
        connect(button, &QToolButton::clicked, this, [this, kind] {
            if (_controller) {
                createInsertKind(l10nOf(this), _controller, kind);
            }
        });
        h->addWidget(button);
        _inserts.append(button);
    }
    _addPage = toolButton(QStringLiteral("create-tool-add-page"), l10n.createAddPage(), flowIcon(KitIcon::add, colors.ink, 22));
    connect(_addPage, &QToolButton::clicked, this, [this] {
        if (_controller) {
            _controller->addPage();
        }
    });
    h->addWidget(_addPage);
    _divider = new QWidget;
    // The 18 pixels are the 2 of the line plus a margin of 8 on either side. Wrapping the line in
    // its own widget lets sync hide the line and its margins together.
    _divider->setFixedSize(18, 32);
    auto* dl = kit::row(_divider, {8, 0, 8, 0});
    dl->addWidget(editorBorder(true));
    h->addWidget(_divider);
    // Makes a small square button and appends it to the row, so the order of the calls below is
    // the order on screen. The alignment and colour buttons pass an empty glyph because sync fills
    // in their text or icon from the selected block.
    const auto iconTool = [&](const QString& key, const QString& label, const QString& glyph) {
        auto* button = new QToolButton;
        button->setObjectName(key);
        button->setText(kit::asWritten(glyph));
        kit::setToolTipText(button, label);
        button->setAccessibleName(label);
        button->setFixedSize(36, 36);
        h->addWidget(button);
        return button;
    };
    _bold = iconTool(QStringLiteral("create-tool-bold"), l10n.createBold(), QStringLiteral("B"));
    _bold->setCheckable(true);
    QFont boldFont = _bold->font();
    boldFont.setBold(true);
    _bold->setFont(boldFont);
    // The block's own value is flipped and the button's checked state is not consulted; sync then
    // sets the button from the block.
    connect(_bold, &QToolButton::clicked, this, [this] {
        edit([](CreateBlockContent& c) {
            if (auto* t = std::get_if<TextBlock>(&c)) {
                t->bold = !t->bold;
            }
        });
    });
    _smaller = iconTool(QStringLiteral("create-tool-size-less"), l10n.createFontSize(), QStringLiteral("A−"));
    connect(_smaller, &QToolButton::clicked, this, [this] {
        edit([](CreateBlockContent& c) {
            // The test and the clamp work together for sizes that are not whole: 8.5 becomes 8
            // instead of 7.5, and at 8 nothing is changed. The larger button mirrors this at 72,
            // where 71.5 becomes 72.
            if (auto* t = std::get_if<TextBlock>(&c); t && t->fontSize > 8) {
                t->fontSize = std::max(8.0, t->fontSize - 1);
            }
        });
    });
    _larger = iconTool(QStringLiteral("create-tool-size-more"), l10n.createFontSize(), QStringLiteral("A+"));
    connect(_larger, &QToolButton::clicked, this, [this] {
        edit([](CreateBlockContent& c) {
            if (auto* t = std::get_if<TextBlock>(&c); t && t->fontSize < 72) {
                t->fontSize = std::min(72.0, t->fontSize + 1);
            }
        });
    });
    _align = iconTool(QStringLiteral("create-tool-align"), l10n.createAlignment(), QString());
    connect(_align, &QToolButton::clicked, this, [this] {
        // Cycles left, center, right and back to left, so one button covers the three values.
        const auto next = [](CreateAlign a) {
            return a == CreateAlign::left ? CreateAlign::center : a == CreateAlign::center ? CreateAlign::right : CreateAlign::left;
        };
        edit([next](CreateBlockContent& c) {
            if (auto* t = std::get_if<TextBlock>(&c)) {
                t->align = next(t->align);
            } else if (auto* head = std::get_if<HeadingBlock>(&c)) {
                head->align = next(head->align);
            }
        });
    });
    _color = iconTool(QStringLiteral("create-tool-color"), l10n.createColor(), QString());
    _color->setPopupMode(QToolButton::InstantPopup);
    // The button is the menu's parent because setMenu does not take ownership; the menu goes away
    // with the button.
    auto* menu = new QMenu(_color);
    // createTextColors must hold at least six entries. The visible labels count from 1 and the
    // object names from 0, so the first colour is shown with number 1 but is named
    // create-tool-color-0.
    for (int i = 0; i < 6; ++i) {
        const QRgb color = createTextColors[i];
        QAction* action = menu->addAction(swatchIcon(color, colors.hairline, 20),
                                          kit::asWritten(l10n.createColor() + QStringLiteral(" %1").arg(i + 1)));
        action->setObjectName(QStringLiteral("create-tool-color-%1").arg(i));
        connect(action, &QAction::triggered, this, [this, color] {
            edit([color](CreateBlockContent& c) {
                if (auto* t = std::get_if<TextBlock>(&c)) {
                    t->color = color;
                } else if (auto* head = std::get_if<HeadingBlock>(&c)) {
                    head->color = color;
                }
            });
        });
    }
    _color->setMenu(menu);
    h->addStretch();
    // The tools sit in a scroll area so that a narrow window scrolls them sideways instead of
    // forcing the bar wider. The height of 60 is what the screen's 64 pixel bar leaves after its
    // margins of 2 above and below.
    auto* scroll = new QScrollArea;
    scroll->setWidget(row);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(60);
    auto* outer = kit::row(this, {});
    outer->addWidget(scroll);
    connect(controller, &CreateEditorController::changed, this, [this] { sync(); });
    // Sets the first state by hand, since the connection above only reports later changes. Without
    // it the formatting tools would show with no block selected.
    sync();
}

// Shared path of the formatting tools: the change runs on a copy of the selected block's content,
// and the result goes back through the controller's replace, not by writing into the document
// directly. Each change tests the content type itself, so a type it does not handle is left as it
// is. With no selection nothing happens.
void CreateToolbar::edit(const std::function<void(CreateBlockContent&)>& change)
{
    const auto selected = _controller ? _controller->selected() : std::nullopt;
    if (!selected) {
        return;
    }
    CreateBlockContent content = selected->content;
    change(content);
    _controller->replace(selected->withContent(content));
}

void CreateToolbar::sync()
{
    // Once the controller is disposed its state is no longer read, which matters while the screen
    // is being torn down.
    if (!_controller || _controller->disposed()) {
        return;
    }
    const bool room = _controller->document().blocks.size() < CreateDocument::maxBlocks;
    for (QToolButton* b : _inserts) {
        b->setEnabled(room);
    }
    const auto& layout = _controller->layout();
    // Until a first layout exists the number of pages is unknown, and the button stays enabled.
    _addPage->setEnabled(!layout || layout->pages.size() < CreateDocument::maxPages);
    const auto selected = _controller->selected();
    // Both pointers lead into the local selected value, so they must not be kept beyond this call.
    // At most one of them is set: text blocks get all the formatting tools, headings only
    // alignment and colour.
    const TextBlock* text = selected ? selected->as<TextBlock>() : nullptr;
    const HeadingBlock* heading = selected ? selected->as<HeadingBlock>() : nullptr;
    const bool formatting = text || heading;
    _divider->setVisible(formatting);
    _bold->setVisible(text);
    _smaller->setVisible(text);
    _larger->setVisible(text);
    _align->setVisible(formatting);
    _color->setVisible(formatting);
    if (text) {
        // setChecked does not emit clicked, so bringing the button in step cannot start another
        // edit.
        _bold->setChecked(text->bold);
        _smaller->setEnabled(text->fontSize > 8);
        _larger->setEnabled(text->fontSize < 72);
    }
    if (formatting) {
        _align->setText(alignGlyph(text ? text->align : heading->align));
        _color->setIcon(swatchIcon(text ? text->color : heading->color, OrvelThemeContext::colors(this).hairline, 22));
    }
}

// ---- screen ----

CreateEditorScreen::CreateEditorScreen(AppServices* services, CreateDocument document, std::optional<QString> draftId,
                                       QWidget* parent)
    : QWidget(parent), _services(services)
{
    // Only the controller, the shortcuts and an empty layout are made here. The panels wait for
    // the first show, because their texts and colours depend on the window.
    setObjectName(QStringLiteral("CreateEditorScreen"));
    // The shortcuts below work only while the focus is on the screen or inside it, so the screen
    // must be able to take the focus itself when no field has it.
    setFocusPolicy(Qt::StrongFocus);
    PickerService* picker = services->picker();
    _controller = new CreateEditorController(std::move(document), std::move(draftId),
                                             [picker]() { return picker->image(); }, services->createDrafts(), this);
    kit::column(this, {}, 0);
    // Each start sets the running timer back, so a rebuild comes 150 ms after the last palette
    // change: changes at 0, 50 and 100 ms give one build at about 250 ms.
    _restyle.setSingleShot(true);
    _restyle.setInterval(150);
    connect(&_restyle, &QTimer::timeout, this, [this] { build(); });
    const auto shortcut = [this](QKeySequence keys, std::function<void()> action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    // No test for typing here, as deleteSelected does it itself; the same goes for nudge with the
    // arrow keys below.
    shortcut(QKeySequence(Qt::Key_Delete), [this] { deleteSelected(); });
    // Text fields keep their own undo, copy and paste: those keys reach the
    // editor only outside them.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] {
        if (!typingInField()) {
            _controller->undo();
        }
    });
    for (QKeySequence redo : {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}) {
        shortcut(redo, [this] {
            if (!typingInField()) {
                _controller->redo();
            }
        });
    }
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_C), [this] {
        if (!typingInField()) {
            // The copy is kept in the screen and not on the system clipboard. Copying with nothing
            // selected empties an earlier copy, after which paste does nothing.
            _copied = _controller->selected();
        }
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_V), [this] {
        if (!typingInField() && _copied) {
            _controller->insertCopy(*_copied);
        }
    });
    const std::pair<Qt::Key, QPoint> arrows[] = {
        {Qt::Key_Left, {-1, 0}}, {Qt::Key_Right, {1, 0}}, {Qt::Key_Up, {0, -1}}, {Qt::Key_Down, {0, 1}}};
    for (const auto& [key, step] : arrows) {
        // The step is copied into the handler because the array it comes from is gone when the
        // constructor returns. With Shift the step is ten times as long.
        shortcut(QKeySequence(key), [this, step = step] { nudge(step.x(), step.y()); });
        shortcut(QKeySequence(Qt::SHIFT | key), [this, step = step] { nudge(step.x() * 10, step.y() * 10); });
    }
}

// Deletes the old panels and makes new ones from the controller's state. Every panel pointer from
// before is invalid afterwards, and the widget that had the focus may be gone, so it must not run
// from inside a handler of one of those panels.
void CreateEditorScreen::build()
{
    _built = true;
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = OrvelThemeContext::colors(this);

    // Built once the screen is in its window (texts and colours come from
    // there) and again when the language changes; the controller stays.
    delete _body;
    _body = new QWidget(this);
    auto* v = kit::column(_body, {}, 0);
    layout()->addWidget(_body);
    auto* bar = new QWidget(_body);
    bar->setFixedHeight(64);
    auto* bh = kit::row(bar, {12, 2, 12, 2}, 8);
    // The text comes from the controller, so a name typed before a rebuild is still there after
    // it.
    _name = new QLineEdit(_controller->document().name, bar);
    _name->setObjectName(QStringLiteral("create-name"));
    _name->setFixedWidth(200);
    _name->setFrame(false);
    _name->setPlaceholderText(l10n.createUntitled());
    QFont nameFont = _name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.15);
    _name->setFont(nameFont);
    // textEdited fires only for typing, not for setText, so writing the saved name back into the
    // field does not count as another rename.
    connect(_name, &QLineEdit::textEdited, this, [this](const QString& text) { _controller->rename(text); });
    bh->addWidget(_name);
    bh->addWidget(new CreateToolbar(_controller, bar), 1);
    auto* save = new IconLabelButton(flowIcon(KitIcon::check, colors.ink), kit::asWritten(l10n.createSaveDraft()));
    save->setObjectName(QStringLiteral("create-save-draft"));
    save->setProperty("orvelButton", QStringLiteral("text"));
    connect(save, &QPushButton::clicked, this, [this] { QCoro::connect(saveDraftWithErrors(), this, [] {}); });
    bh->addWidget(save);
    auto* exportButton =
        new IconLabelButton(flowIcon(KitIcon::pdf, colors.onAccent), kit::asWritten(l10n.createCreatePdf()));
    exportButton->setObjectName(QStringLiteral("create-export"));
    exportButton->setProperty("orvelButton", QStringLiteral("filled"));
    connect(exportButton, &QPushButton::clicked, this, [this] { QCoro::connect(exportPdf(), this, [] {}); });
    bh->addWidget(exportButton);
    v->addWidget(bar);
    v->addWidget(editorBorder(false));

    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    // The two side panels have fixed widths of 248 and 300; the canvas has the only stretch and
    // takes all the remaining width.
    _palette = new CreatePalette(_controller, _body);
    _palette->setFixedWidth(248);
    columns->addWidget(_palette);
    columns->addWidget(editorBorder(true));
    QPointer<CreateEditorScreen> self(this);
    _canvas = new CreateCanvas(_controller, [self](int page, QPointF point, const SignDragItem& item) {
        if (self) {
            self->dropped(page, point, item);
        }
    }, _body);
    columns->addWidget(_canvas, 1);
    columns->addWidget(editorBorder(true));
    _properties = new CreateProperties(_controller, _body);
    _properties->setFixedWidth(300);
    columns->addWidget(_properties);
    v->addLayout(columns, 1);

    // On a rebuild the screen is already visible, and a child added to a visible parent stays
    // hidden until it is shown.
    _body->show();
}

// Starts the save and returns at once; the caller learns neither when it ends nor whether it
// worked, as a failure is shown in a dialog here.
void CreateEditorScreen::saveEdits()
{
    QCoro::connect(saveDraftWithErrors(), this, [] {});
}

bool CreateEditorScreen::event(QEvent* event)
{
    // Ctrl+S and Ctrl+E belong to the editor while the focus is inside it,
    // ahead of the window's own Ctrl+S: taken as an override, they come back
    // as key presses that no field inside uses.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The combination must match exactly, so Ctrl+Shift+S is not taken. Unlike undo or copy,
        // these two also work while a text field has the focus.
        const bool save = key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_S);
        const bool exporting = key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_E);
        if (save || exporting) {
            event->accept();
            // One press can arrive twice, first as the override and then as the key press. Both
            // are accepted, but only the second starts the work, otherwise it would run twice.
            if (event->type() == QEvent::KeyPress) {
                QCoro::connect(save ? saveDraftWithErrors() : exportPdf(), this, [] {});
            }
            return true;
        }
    }
    return QWidget::event(event);
}

void CreateEditorScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Icons are drawn in the theme's colours when the panels are built: a
    // theme change (a burst of palette steps) builds them again once.
    if (_built && event->type() == QEvent::PaletteChange) {
        _restyle.start();
        return;
    }
    // Deleting the panels in the middle of event delivery could remove widgets that are still
    // being told of the change, so the build is queued for the event loop. The flag folds several
    // language events into one build. Before the first build there is nothing to renew.
    if (_built && event->type() == QEvent::LanguageChange && !_rebuildQueued) {
        _rebuildQueued = true;
        QPointer<CreateEditorScreen> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (self) {
                self->_rebuildQueued = false;
                self->build();
            }
        }, Qt::QueuedConnection);
    }
}

CreateEditorScreen::~CreateEditorScreen()
{
    // A document never saved leaves nothing behind; the store outlives the screen.
    CreateDraftStore* store = _controller->store();
    // The screen is going away, so the application object is the context for the end of the
    // removal. The draft id has to be read before the controller is disposed.
    if (!_controller->persisted() && store) {
        QCoro::connect(store->remove(_controller->draftId()), QCoreApplication::instance(), [] {});
    }
    // The child widgets are still alive at this point and are deleted after this body; a toolbar
    // that still hears from the controller then returns early from sync.
    _controller->dispose();
}

void CreateEditorScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_built) {
        build();
    }
    // Tried on each show, because the screen may not have had a route the time before; once a
    // guard is set, further calls return at once.
    guardLeaving();
    // A child that already had the focus keeps it when the screen is shown again. Otherwise the
    // screen takes it, since its shortcuts need the focus inside.
    if (!focusWidget()) {
        setFocus(Qt::OtherFocusReason);
    }
}

// After the user has agreed to leave, the work no longer counts as unsaved even though the
// controller is still dirty, so the question is not asked again.
bool CreateEditorScreen::hasUnsavedWork() const
{
    return !_leaving && _controller->dirty();
}

QCoro::Task<bool> CreateEditorScreen::confirmLeave()
{
    // The route's guard asks the editor's question and marks it leaving.
    Route* route = Route::of(this);
    if (const Route::PopGuard guard = route ? route->popGuard() : Route::PopGuard()) {
        return guard();
    }
    // With no route or no guard there is nothing to ask, and the answer is a yes that is ready at
    // once.
    return []() -> QCoro::Task<bool> { co_return true; }();
}

void CreateEditorScreen::guardLeaving()
{
    Route* route = Route::of(this);
    if (_guarded || !route) {
        return;
    }
    _guarded = true;
    QPointer<CreateEditorScreen> self(this);
    route->setPopGuard([self]() -> QCoro::Task<bool> {
        // Leaving needs no question when the screen is gone, the user has already agreed, or there
        // are no unsaved changes. The order matters: the pointer has to be tested before the other
        // two are read.
        if (!self || self->_leaving || !self->_controller->dirty()) {
            co_return true;
        }
        const AppLocalizations& l10n = l10nOf(self);
        ConfirmOptions options;
        options.message = l10n.createLeaveMessage();
        options.confirmLabel = l10n.createLeave();
        options.destructive = true;
        auto asking = confirm(QPointer<QWidget>(self.data()), l10n.createLeaveTitle(), options);
        const bool leave = co_await asking;
        if (leave && self) {
            self->_leaving = true;
        }
        co_return leave;
    });
}

// Walks up from the focused widget because the focus may lie on an inner part of a field, such as
// the line edit inside a spin box. No focus at all counts as not typing.
bool CreateEditorScreen::typingInField() const
{
    const QWidget* focus = QApplication::focusWidget();
    for (const QWidget* w = focus; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
            qobject_cast<const QTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)) {
            return true;
        }
    }
    return false;
}

void CreateEditorScreen::deleteSelected()
{
    if (typingInField()) {
        return;
    }
    // A selected stamp goes before a selected block, and one press deletes only one of them. nudge
    // follows the same order.
    if (const auto& stamp = _controller->selectedStampId()) {
        _controller->deleteStamp(*stamp);
    } else if (const auto& id = _controller->selectedId()) {
        _controller->remove(*id);
    }
}

// Steps come in paper units and positions are fractions of the page, so each direction is divided
// by its own side. On a paper 600 wide, one step right from x 0.25 gives 0.25 + 1/600, about
// 0.2517, and with Shift 0.25 + 10/600, about 0.2667. The sides are doubles, which keeps the
// division from rounding the step to zero.
void CreateEditorScreen::nudge(int dx, int dy)
{
    if (typingInField()) {
        return;
    }
    const CreatePageSettings& settings = _controller->document().settings;
    const double W = settings.paperWidth();
    const double H = settings.paperHeight();
    if (const auto& stampId = _controller->selectedStampId()) {
        _controller->moveStamp(*stampId, dx / W, dy / H);
        return;
    }
    const auto selected = _controller->selected();
    if (!selected || selected->is<PageBreakBlock>()) {
        return;
    }
    // A flowing block is placed where it stands, then moved by a point.
    const auto frame = _controller->frameFor(selected->id);
    // Without a known frame there is no position to start from, so the key does nothing.
    if (!frame) {
        return;
    }
    _controller->moveBlock(selected->id, frame->page, frame->x + dx / W, frame->y + dy / H);
}

// Lets a failure pass to whoever awaits it, so that each caller can decide how to show it; the
// snack appears only after success. Callers with no handling of their own go through
// saveDraftWithErrors.
QCoro::Task<void> CreateEditorScreen::saveDraft()
{
    QPointer<CreateEditorScreen> self(this);
    auto saving = _controller->saveDraft(l10nOf(this).createUntitled());
    co_await saving;
    if (self) {
        // The save may run before the panels exist. The field takes the name the document holds
        // after the save, which was given the untitled text to work with.
        if (self->_name) {
            self->_name->setText(self->_controller->document().name);
        }
        showSnack(QPointer<QWidget>(self.data()), l10nOf(self).createDraftSaved());
    }
}

QCoro::Task<void> CreateEditorScreen::saveDraftWithErrors()
{
    QPointer<CreateEditorScreen> self(this);
    // co_await is not allowed inside a catch block, so the exception is stored there and the
    // dialog is awaited after it. dropItem does the same.
    std::exception_ptr error;
    try {
        auto saving = saveDraft();
        co_await saving;
    } catch (...) {
        error = std::current_exception();
    }
    if (error && self) {
        auto showing = showErrorDialog(QPointer<QWidget>(self.data()), error);
        co_await showing;
    }
}

QCoro::Task<void> CreateEditorScreen::exportPdf()
{
    QPointer<CreateEditorScreen> self(this);
    // The dialog gets the plain saveDraft, so a failed save reaches the code that awaits this
    // callback and no second error dialog opens here.
    auto showing = showCreateExportDialog(QPointer<QWidget>(this), _controller, [self]() -> QCoro::Task<void> {
        if (self) {
            auto saving = self->saveDraft();
            co_await saving;
        }
    });
    co_await showing;
    // The dialog works on the same controller, and the document's name can differ from the field
    // after it closes.
    if (self && self->_name) {
        self->_name->setText(self->_controller->document().name);
    }
}

void CreateEditorScreen::dropped(int page, QPointF point, const SignDragItem& item)
{
    QCoro::connect(dropItem(QPointer<CreateEditorScreen>(this), page, point, item), this, [] {});
}

// Takes its arguments by value because it runs on after dropped has returned, when the references
// given there may no longer hold. An item with an asset becomes an image stamp, one with a text
// kind a text stamp, and an item with neither does nothing.
QCoro::Task<void> CreateEditorScreen::dropItem(QPointer<CreateEditorScreen> self, int page, QPointF point,
                                               SignDragItem item)
{
    std::exception_ptr error;
    try {
        if (item.asset) {
            const SignatureAsset asset = *item.asset;
            JobTask<ImageSize> reading = self->_services->images()->size(asset.filePath);
            const ImageSize size = co_await std::move(reading);
            // The screen may have closed while the size was read. An image without a positive
            // width and height is dropped silently, as the ratio below divides by the height: 600
            // by 200 gives 3.0.
            if (!self || size.width <= 0 || size.height <= 0) {
                co_return;
            }
            const double width = asset.type == SignatureAssetType::initials ? 0.14 : 0.3;
            auto placing = self->_controller->dropImageStamp(point, asset.filePath, page,
                                                             double(size.width) / size.height, width);
            co_await placing;
        } else if (item.kind) {
            const SignTextKind kind = *item.kind;
            // The name given in the dialog is remembered on the screen through the callback and
            // handed in again for the next text stamp.
            auto asking = stampTextFor(QPointer<QWidget>(self.data()), kind, self->_signerName, [self](QString name) {
                if (self) {
                    self->_signerName = name;
                }
            });
            const std::optional<QString> text = co_await asking;
            // No answer and an empty text both end the drop without placing anything.
            if (!self || !text || text->isEmpty()) {
                co_return;
            }
            self->_controller->dropTextStamp(point, page, *text, kind == SignTextKind::initials ? 0.1 : 0.22);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error && self) {
        auto showing = showErrorDialog(QPointer<QWidget>(self.data()), error);
        co_await showing;
    }
}

} // namespace orvel
