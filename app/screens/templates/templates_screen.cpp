/*
 * Draws the start page of the templates tool and carries out what is chosen for a saved template.
 * rebuild lays out the page with its tab control and an empty list column; fillList fills that
 * column from the current tab and the state of the store. A tab change, the store's changed signal
 * and the end of a load all lead back to fillList, which deletes the old tiles and makes new ones.
 * Tile actions are therefore posted to the next event loop turn, and the menu coroutine holds the
 * screen through a QPointer.
 */
#include "screens/templates/templates_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "l10n/joined_line.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/templates/template_glyph.h"
#include "screens/templates/template_labels.h"
#include "screens/templates/template_sample_screen.h"
#include "screens/templates/template_scaffold.h"
#include "screens/templates/tool_top_bar.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/flow_icons.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/error_state.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/segment_track.h"
#include "ui/kit/skeleton_tile.h"
#include "ui/kit/status_pill.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/library/sheet.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/style_builders.h"
#include "ui/theme/theme_scope.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The tiles of the All tab in display order: fillList makes one per entry, so a kind left out here
// has no tile.
constexpr TemplateKind shownKinds[] = {TemplateKind::invoice, TemplateKind::resume, TemplateKind::coverLetter,
                                       TemplateKind::formalLetter};

TextStyle titleOf(const QWidget* w)
{
    return heroStyle(w, 22);
}

// A card whose menu opens on a press held for half a second, or on a right
// click; a held press is not a tap.
class SavedCard : public AppCard {
public:
    static constexpr int holdMs = 500;

    SavedCard(QWidget* child, std::function<void()> onTap, std::function<void()> onMenu)
        : AppCard(child, 12, std::move(onTap)), _onMenu(std::move(onMenu))
    {
        // Single shot, so one long press opens the menu once however long the button stays down.
        _hold.setSingleShot(true);
        _hold.setInterval(holdMs);
        QObject::connect(&_hold, &QTimer::timeout, this, [this] {
            // Set before the menu opens, so the release that ends this press is already known not
            // to be a tap.
            _held = true;
            openMenu();
        });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // A release that went elsewhere, say to the sheet that opened, leaves the flag set;
        // without this reset it would swallow the next tap.
        _held = false;
        if (event->button() == Qt::LeftButton) {
            _hold.start();
        }
        AppCard::mousePressEvent(event);
        // Accepted whatever AppCard decided, so the press does not travel on to the widget behind
        // the card.
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release at 300 ms stops the timer before it fires and goes on to AppCard as a tap; one
        // at 700 ms finds _held set at 500 ms and ends here.
        _hold.stop();
        if (std::exchange(_held, false)) {
            event->accept();
            return;
        }
        AppCard::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // Accepted so that the parent widgets do not get the same request and answer it with a
        // menu of their own.
        event->accept();
        openMenu();
    }

private:
    void openMenu()
    {
        if (_onMenu) {
            _onMenu();
        }
    }

    std::function<void()> _onMenu;
    QTimer _hold;
    bool _held = false;
};

QPushButton* menuRow(const QString& label, const QString& key, KitIcon icon, const QColor& ink, bool danger)
{
    auto* row = new QPushButton(kit::asWritten(label));
    row->setObjectName(key);
    row->setProperty("orvelButton", QStringLiteral("text"));
    if (danger) {
        // A row like the others, its icon and text in the danger colour.
        row->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(ink.name()));
    }
    // The style sheet colours the text alone, so the icon gets its ink here, for plain and danger
    // rows alike.
    row->setIcon(flowIcon(icon, ink));
    row->setMinimumHeight(44);
    return row;
}

} // namespace

TemplatesScreen::TemplatesScreen(QWidget* parent) : TemplateScreen(parent)
{
    setObjectName(QStringLiteral("TemplatesScreen"));
}

void TemplatesScreen::shown()
{
    // The flag is never reset, so showing the screen again neither connects to changed a second
    // time, which would redraw the list twice per change, nor starts another load.
    if (!_loadRequested) {
        _loadRequested = true;
        TemplateStore* store = AppScope::of(this).templateStore();
        // Connected before the load starts, so a change reported while it runs is not missed.
        connect(store, &TemplateStore::changed, this, [this] { fillList(); });
        QPointer<TemplatesScreen> self(this);
        // The load reports through changed only when it read something; its end redraws as well.
        QCoro::connect(store->load(), this, [self] {
            if (self) {
                self->fillList();
            }
        });
    }
}

void TemplatesScreen::setTab(Tab tab)
{
    // Choosing the current tab again keeps the tiles as they are instead of deleting and remaking
    // them.
    if (tab == _tab) {
        return;
    }
    _tab = tab;
    fillList();
}

void TemplatesScreen::rebuild()
{
    if (!_frame.buildNow()) {
        return;
    }
    _frame.takeDown();
    const AppLocalizations& l10n = l10nOf(this);
    const AppTool tool = AppTool::byId(ToolId::templates);
    // The handlers below hold this pointer instead of this, so they can tell that the screen is
    // gone.
    QPointer<TemplatesScreen> self(this);

    auto* page = new QWidget;
    auto* v = kit::column(page, {}, 0);

    // Top bar: back while the page can go back, and the tool's title.
    auto* title = new KitLabel(tool.title(l10n), titleOf);
    title->setObjectName(QStringLiteral("tpl-title"));
    v->addWidget(toolTopBar(this, title, QStringLiteral("tpl-back"), [self] {
        if (self) {
            popPageIfCurrent(self);
        }
    }));

    auto* body = new QWidget;
    auto* column = kit::column(body, {16, 4, 16, 28}, 0);

    auto* header = new QWidget;
    auto* hh = kit::row(header, {}, 12);
    hh->addWidget(new ToolIconBadge(toolKitIcon(tool), tool.category, 48), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(6);
    words->addWidget(new KitLabel(tool.subtitle(l10n), kit::bodyStyle, 2));
    words->addWidget(OnDevicePill::create(this), 0, Qt::AlignLeading);
    hh->addLayout(words, 1);
    column->addWidget(header);
    column->addSpacing(16);

    // Starts on _tab, so a rebuilt page keeps the tab that was open. The enum travels as an int
    // inside the QVariant and is cast back in the handler.
    auto* tabs = new ChoiceSegments(int(_tab), {{int(Tab::all), l10n.tplTabAll()}, {int(Tab::mine), l10n.tplTabMine()}},
                                    [self](QVariant value) {
                                        // Posted so that the control finishes handling its click
                                        // before the list is replaced; with self as context, Qt
                                        // drops the call if the screen is destroyed first.
                                        QTimer::singleShot(0, self, [self, tab = Tab(value.toInt())] {
                                            if (self) {
                                                self->setTab(tab);
                                            }
                                        });
                                    });
    tabs->setObjectName(QStringLiteral("tpl-tabs"));
    column->addWidget(tabs);
    column->addSpacing(12);

    auto* listHost = new QWidget;
    // Kept as a member so that fillList can replace the tiles without rebuilding the header, the
    // tabs or the scroll area.
    _list = kit::column(listHost, {}, 12);
    column->addWidget(listHost);
    // Takes up the spare height, so a short list stays at the top of the page.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("tpl-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(new CenteredColumn(body, 680, true));
    v->addWidget(scroll, 1);
    _frame.mountPage(page);
    // Comes after mountPage because fillList looks for the tabs among this screen's descendants,
    // and page has no parent until it is mounted.
    fillList();
}

void TemplatesScreen::fillList()
{
    // The store can report a change before the first rebuild, and the QPointer turns null once the
    // layout is destroyed with its page; either way there is nothing to fill.
    if (!_list) {
        return;
    }
    // takeAt hands over the layout item but leaves its widget alive under the host, so both are
    // deleted. The widgets go at once, not through deleteLater, which is why no tile handler may
    // call into this method directly.
    while (QLayoutItem* item = _list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // setTab is public and may be called without a click on the control, so the control is told
    // the tab here.
    if (auto* tabs = findChild<SegmentTrack*>(QStringLiteral("tpl-tabs"))) {
        tabs->setSelected(int(_tab));
    }
    const AppLocalizations& l10n = l10nOf(this);
    // The kinds are fixed, so this tab returns before the store is asked and does not wait for the
    // load.
    if (_tab == Tab::all) {
        for (TemplateKind kind : shownKinds) {
            _list->addWidget(kindTile(kind));
        }
        return;
    }
    TemplateStore* store = AppScope::of(this).templateStore();
    QPointer<TemplatesScreen> self(this);
    // The order of the checks matters: before loading ends an empty list means nothing, and after
    // a failed load it must show the error, not the message that nothing is saved.
    if (!store->loaded()) {
        _list->addWidget(new SkeletonList(4, true));
        return;
    }
    if (store->loadError()) {
        auto* error = ErrorState::create(this, [self] {
            if (self) {
                // Calls load directly because shown does nothing once _loadRequested is set. The
                // connection to changed is still in place, so only the end of this load needs a
                // handler.
                QCoro::connect(AppScope::of(self).templateStore()->load(), self.data(), [self] {
                    if (self) {
                        self->fillList();
                    }
                });
            }
        });
        error->setObjectName(QStringLiteral("tpl-mine-error"));
        _list->addWidget(error);
        return;
    }
    // A list of our own, so the loop below does not depend on the store staying unchanged.
    const QList<SavedTemplate> items = store->items();
    if (items.isEmpty()) {
        auto* empty = new EmptyState(KitIcon::bookmark, l10n.tplMineEmptyTitle(), l10n.tplMineEmptyMessage());
        empty->setObjectName(QStringLiteral("tpl-mine-empty"));
        _list->addWidget(empty);
        return;
    }
    for (const SavedTemplate& saved : items) {
        _list->addWidget(savedTile(saved));
    }
    auto* hint = new KitLabel(l10n.tplMineHint(), kit::smallStyle, 3);
    hint->setObjectName(QStringLiteral("tpl-mine-hint"));
    _list->addWidget(hint);
}

QWidget* TemplatesScreen::kindTile(TemplateKind kind)
{
    const AppLocalizations& l10n = l10nOf(this);
    QPointer<TemplatesScreen> self(this);
    auto* content = new QWidget;
    auto* h = kit::row(content, {}, 14);
    h->addWidget(new TemplateGlyph(kind, std::nullopt, 64));
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    words->addStretch(1);
    words->addWidget(new KitLabel(templateKindName(l10n, kind), [](const QWidget* w) { return kit::titleStyle(w); }));
    words->addWidget(new KitLabel(templateKindHint(l10n, kind), kit::smallStyle, 2));
    words->addStretch(1);
    h->addLayout(words, 1);
    auto* card = new AppCard(content, 12, [self, kind] {
        // Pushing waits until the card's click handler has returned; the screen may be gone by
        // then, hence the check inside.
        QTimer::singleShot(0, self, [self, kind] {
            if (!self) {
                return;
            }
            // Without a navigator around the screen the tap does nothing, and no sample screen is
            // created that nobody would own.
            if (Navigator* navigator = Navigator::of(self)) {
                navigator->push(new Route(toolRouteName(ToolId::templates), new TemplateSampleScreen(kind)));
            }
        });
    });
    card->setObjectName(QStringLiteral("tpl-kind-") + toString(kind));
    card->setCursor(Qt::PointingHandCursor);
    // The card is a plain widget to assistive technology, so its role and name are given by hand.
    kit::setAccessibleRole(card, QAccessible::Button);
    card->setAccessibleName(templateKindName(l10n, kind));
    return card;
}

QWidget* TemplatesScreen::savedTile(const SavedTemplate& saved)
{
    const AppLocalizations& l10n = l10nOf(this);
    QPointer<TemplatesScreen> self(this);
    // Shared by the use button and a tap on the card. saved is copied into the closure because the
    // reference points into fillList's local list, which is gone once that method returns.
    const auto use = [self, saved] {
        QTimer::singleShot(0, self, [self, saved] {
            if (self) {
                unawaited(useSavedTemplate(QPointer<QWidget>(self.data()), saved), QStringLiteral("useSavedTemplate"));
            }
        });
    };
    // Shared by the more button and by the card's long press and right click. Posting it also lets
    // the card's timer or mouse handler return before the sheet opens, since a delete chosen there
    // removes this very card.
    const auto openMenu = [self, saved] {
        QTimer::singleShot(0, self, [self, saved] {
            if (self) {
                unawaited(self->menu(saved), QStringLiteral("TemplatesScreen.menu"));
            }
        });
    };
    const TemplateKind kind = saved.document.kind;
    auto* content = new QWidget;
    auto* h = kit::row(content, {}, 12);
    // The accent is passed on when the template keeps its look; otherwise the glyph gets none,
    // just like the tiles of the All tab.
    h->addWidget(new TemplateGlyph(kind, saved.keepsLook ? std::optional<QRgb>(saved.document.style.accent)
                                                         : std::nullopt, 52));
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    words->addStretch(1);
    auto* name = new KitLabel(saved.name, [](const QWidget* w) { return kit::titleStyle(w); }, 2);
    name->setObjectName(QStringLiteral("tpl-saved-name"));
    words->addWidget(name);
    auto* facts = new KitLabel(
        l10n::joinIsolated(l10n.localeCode(),
                           {l10n::words(templateKindName(l10n, kind)), l10n::words(l10n.tplUsedTimes(saved.uses))},
                           QStringLiteral(" · ")),
        [](const QWidget* w) { return kit::mono(w, std::nullopt, 10.5, 0.2); });
    facts->setObjectName(QStringLiteral("tpl-saved-facts"));
    words->addWidget(facts);
    words->addStretch(1);
    h->addLayout(words, 1);
    auto* useButton = new KitButton(KitButton::Kind::tonal, KitIcon::none, kit::upperCased(this, l10n.tplUse()), use);
    // The template's id goes into the object names, so the same control on two tiles can be told
    // apart.
    useButton->setObjectName(QStringLiteral("tpl-use-") + saved.id);
    useButton->setMinimumHeight(40);
    h->addWidget(useButton, 0, Qt::AlignVCenter);
    auto* more = new RoundIconButton(KitIcon::more, l10n.tplRename(), openMenu, false, 40);
    more->setObjectName(QStringLiteral("tpl-more-") + saved.id);
    h->addWidget(more, 0, Qt::AlignVCenter);
    auto* card = new SavedCard(content, use, openMenu);
    card->setObjectName(QStringLiteral("tpl-saved-") + saved.id);
    card->setCursor(Qt::PointingHandCursor);
    kit::setAccessibleRole(card, QAccessible::Button);
    card->setAccessibleName(saved.name);
    return card;
}

QCoro::Task<void> TemplatesScreen::menu(SavedTemplate saved)
{
    // The work is in a static coroutine that has no this, so after a wait it has to go through the
    // pointer and can notice that the screen is gone.
    co_await runMenu(QPointer<TemplatesScreen>(this), std::move(saved));
}

QCoro::Task<void> TemplatesScreen::runMenu(QPointer<TemplatesScreen> self, SavedTemplate saved)
{
    if (!self) {
        co_return;
    }
    const auto l10n = catalogueOf(self);
    // A reference into the theme, read while the rows are built and not after the first co_await.
    const OrvelColors& colors = kit::colorsFor(self);
    QDialog* sheet = makeSheet(self);
    sheet->setProperty("orvelSheetKind", QStringLiteral("templateMenu"));
    auto* head = new QWidget;
    auto* hv = kit::column(head, {4, 0, 4, 4}, 2);
    auto* title = new KitLabel(saved.name, [](const QWidget* w) { return kit::titleStyle(w); });
    title->setObjectName(QStringLiteral("tpl-menu-name"));
    hv->addWidget(title);
    hv->addWidget(new KitLabel(templateKindName(*l10n, saved.document.kind), kit::smallStyle));
    sheet->layout()->addWidget(head);
    // Shared by the row handlers and this coroutine. It stays empty when the sheet is closed
    // without a choice, which is how a dismissal is recognised below.
    auto choice = std::make_shared<QString>();
    // answer serves twice: as the end of the row's object name and as the value compared after the
    // sheet closes, so a new row also needs a branch there.
    const struct {
        QString answer;
        QString label;
        KitIcon icon;
        bool danger;
    } rows[] = {
        {QStringLiteral("rename"), l10n->tplRename(), KitIcon::pen, false},
        {QStringLiteral("duplicate"), l10n->tplDuplicate(), KitIcon::copy, false},
        {QStringLiteral("delete"), l10n->tplDelete(), KitIcon::trash, true},
    };
    for (const auto& row : rows) {
        QPushButton* button = menuRow(row.label, QStringLiteral("tpl-menu-") + row.answer, row.icon,
                                      row.danger ? colors.danger : colors.ink, row.danger);
        QObject::connect(button, &QPushButton::clicked, button, [button, choice, answer = row.answer] {
            chooseIfCurrent(button, [choice, answer] { *choice = answer; });
        });
        sheet->layout()->addWidget(button);
    }
    co_await runSheet(QPointer<QWidget>(self.data()), sheet);
    // The screen may have been destroyed while the sheet was open, so self is checked before it is
    // used to find the store.
    if (!self || choice->isEmpty()) {
        co_return;
    }
    TemplateStore* store = AppScope::of(self).templateStore();
    if (*choice == QLatin1String("rename")) {
        PromptOptions options;
        options.initialValue = saved.name;
        options.label = l10n->tplNameLabel();
        const std::optional<QString> name = co_await promptText(QPointer<QWidget>(self.data()), l10n->tplRename(), options);
        // No value means the prompt was cancelled, and a name of nothing but spaces is treated the
        // same. The trimming serves the test alone: " Bill " is handed to the store with its
        // spaces.
        if (name && !name->trimmed().isEmpty()) {
            co_await store->rename(saved.id, *name);
        }
    } else if (*choice == QLatin1String("duplicate")) {
        // Carries the store's refusal out of the handler. It is shown below and the coroutine ends
        // there, so the check for a failed save cannot put a second message on top.
        std::optional<AppException> refused;
        try {
            co_await store->duplicate(saved.id, l10n->tplCopyName(saved.name));
        } catch (const AppException& error) {
            refused = error;
        }
        if (refused) {
            if (self) {
                showSnack(QPointer<QWidget>(self.data()), refused->message());
            }
            co_return;
        }
    } else if (*choice == QLatin1String("delete")) {
        ConfirmOptions options;
        options.message = l10n->tplDeleteMessage(saved.name);
        options.confirmLabel = l10n->tplDelete();
        options.destructive = true;
        const bool confirmed = co_await confirm(QPointer<QWidget>(self.data()), l10n->tplDeleteTitle(), options);
        // Closing the question without confirming leaves the template in place.
        if (confirmed) {
            co_await store->remove(saved.id);
        }
    }
    // self is checked again because each branch has waited since the last check. The store's own
    // reason is preferred to the general text. Nothing redraws the list here: that is left to the
    // connection made in shown.
    if (self && store->saveFailed()) {
        showSnack(QPointer<QWidget>(self.data()),
                  store->saveRefusal() ? store->saveRefusal()->message() : l10n->tplNotSaved());
    }
}

} // namespace orvel
