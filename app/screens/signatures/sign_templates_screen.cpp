/*
 * Lists the stored signing templates and lets the user pick, rename or delete one. The first show
 * event starts load(), which hands the screen's list and failure flag to a shared helper together
 * with showBody(), the method that builds the matching view. A tap writes the shared _picked and
 * removes the route, so the waiting pick() can read the choice. The row menu runs menuFlow(),
 * whose change goes through guard() and reloads the list once it is stored. Row callbacks and
 * coroutines hold the screen through a QPointer, because it can be destroyed while they wait.
 */
#include "screens/signatures/sign_templates_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/signatures/signature_widgets.h"
#include "screens/signatures/stored_list_steps.h"
#include "screens/signatures/stored_list_views.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/language_change.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/skeleton_tile.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/text_style.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

constexpr int templateRowHeight = 72;

// The parameters are taken by value, so the template and the name live in the coroutine frame
// while the rename is suspended. It completes with true only after the store finished without an
// exception.
QCoro::Task<bool> renameTemplateStep(SignTemplateService* store, SignTemplate templ, QString name)
{
    QCoro::Task<void> renaming = store->rename(templ, name);
    co_await std::move(renaming);
    co_return true;
}

// Works like renameTemplateStep(): owns its copy of the template and reports true only once the
// removal has ended.
QCoro::Task<bool> removeTemplateStep(SignTemplateService* store, SignTemplate templ)
{
    QCoro::Task<void> removing = store->remove(templ);
    co_await std::move(removing);
    co_return true;
}

// One template: a card with a document icon, the name and the subtitle on
// one line each, and the "more" button at the end. Tapping picks; a long
// press (or the context menu) opens the menu as "more" does.
class TemplateRow : public QAbstractButton {
public:
    // onMenu is kept as a member because three paths call it: the "more" button, the hold timer
    // and the context menu. onTap has one caller and moves into the clicked handler.
    TemplateRow(SignTemplate templ, QString subtitle, std::function<void()> onTap, std::function<void()> onMenu,
                QWidget* parent)
        : QAbstractButton(parent), _templ(std::move(templ)), _subtitle(std::move(subtitle)), _onMenu(std::move(onMenu))
    {
        // Named by id, not by the display name, so two templates with the same name still get
        // different object names.
        setObjectName(QStringLiteral("template-") + _templ.id);
        setAccessibleName(_templ.name);
        setAccessibleDescription(_subtitle);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(templateRowHeight);
        _more = new RoundIconButton(KitIcon::more, catalogueOf(this)->appMore(), [this] { _onMenu(); }, false, 40, std::nullopt, this);
        _more->setObjectName(QStringLiteral("template-more-") + _templ.id);
        _hold.setSingleShot(true);
        _hold.setInterval(500);
        // Fires when the left button has been down for 500 ms. Releasing a button that is no
        // longer down gives no click, hence setDown(false); _held also blocks a click that still
        // arrives from the same press, so a long press does not pick the template as well.
        connect(&_hold, &QTimer::timeout, this, [this] {
            _held = true;
            setDown(false);
            _onMenu();
        });
        connect(this, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
            if (!_held) {
                onTap();
            }
        });
    }

protected:
    // Clears _held for the new press. Only the left button starts the timer; a right press already
    // leads to the context menu and would otherwise open the menu a second time when held.
    void mousePressEvent(QMouseEvent* event) override
    {
        _held = false;
        if (event->button() == Qt::LeftButton) {
            _hold.start();
        }
        QAbstractButton::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Stopped before the base class emits clicked. A release after 300 ms therefore cancels
        // the hold with _held still false, and the click goes on to onTap.
        _hold.stop();
        QAbstractButton::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent*) override { _onMenu(); }
    void resizeEvent(QResizeEvent*) override
    {
        // The button is a plain child without a layout, so it is placed by hand, 12 pixels from
        // the trailing edge. In a row 400 wide, a button of 40 by 40 sits at x = 348, or x = 12
        // right to left, and at y = 16.
        const QSize size = _more->sizeHint();
        const int x = layoutDirection() == Qt::RightToLeft ? 12 : width() - 12 - size.width();
        _more->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        p.setPen(QPen(underMouse() ? colors.stroke : colors.hairline, 1));
        p.setBrush(colors.surface);
        // The half-pixel inset puts the middle of the 1-pixel border on pixel centres, so the line
        // stays sharp and inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF icon(rtl ? width() - 16 - 28 : 16, (height() - 28) / 2.0, 28, 28);
        paintKitIcon(p, KitIcon::document, icon, _templ.pdfMissing ? colors.inkMuted : colors.accent, rtl);
        // The text runs between icon and button; right to left only its start changes, not its
        // width. With a button 40 wide in a row of 400 it starts at 58 (or 64 right to left) and
        // is 400 - 58 - 64 = 278 wide.
        const double textLeft = rtl ? 12 + _more->width() + 12 : 16 + 28 + 14;
        const double textWidth = width() - (16 + 28 + 14) - (12 + _more->width() + 12);
        // Two lines of 22 around the middle: in a row of 72 the name covers 15 to 37 and the
        // subtitle, moved down by 22, covers 37 to 59.
        const QRectF name(textLeft, height() / 2.0 - 21, textWidth, 22);
        kit::drawText(p, name, elided(_templ.name, name.width(), kit::bodyStyle(this)), kit::bodyStyle(this).withColor(colors.ink),
                      Qt::AlignLeading | Qt::AlignVCenter);
        const QColor subtitleColor = _templ.pdfMissing ? colors.danger : colors.inkMuted;
        kit::drawText(p, name.translated(0, 22), elided(_subtitle, name.width(), kit::smallStyle(this)),
                      kit::smallStyle(this).withColor(subtitleColor), Qt::AlignLeading | Qt::AlignVCenter);
    }

private:
    // Measures with the font of the style that is drawn, so the shortened text matches the width
    // it gets on screen.
    static QString elided(const QString& text, double width, const TextStyle& style)
    {
        return QFontMetricsF(style.font()).elidedText(text, Qt::ElideRight, width);
    }

    // The row's own copy, so it does not depend on the screen's list, which a reload can replace.
    SignTemplate _templ;
    QString _subtitle;
    std::function<void()> _onMenu;
    RoundIconButton* _more = nullptr;
    QTimer _hold;
    // True from the moment the hold timer opened the menu until the next mouse press.
    bool _held = false;
};

} // namespace

// _picked is shared rather than a plain member so that pick() can still read it after the screen
// has been destroyed.
SignTemplatesScreen::SignTemplatesScreen(QWidget* parent)
    : QWidget(parent), _picked(std::make_shared<std::optional<SignTemplate>>())
{
    setObjectName(QStringLiteral("signTemplates"));
    auto* column = kit::column(this, {}, 0);
    column->addWidget(signatureHeader(QStringLiteral("signTpl"), catalogueOf(this)->signTplTemplates(), {}, this));
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("signTplBody"));
    kit::column(_body, {});
    column->addWidget(_body, 1);
    // Nothing is loaded yet, so this first call shows the placeholder.
    showBody();
    // The title is changed in place, but the body is built again because its rows and empty state
    // carry texts from the earlier catalogue.
    whenLanguageChanges(this, [this] {
        if (auto* title = findChild<KitLabel*>(QStringLiteral("signTplTitle"))) {
            title->setText(catalogueOf(this)->signTplTemplates());
        }
        showBody();
    });
}

SignTemplatesScreen::~SignTemplatesScreen() = default;

// Completes with nothing when context is gone or has no navigator. Otherwise it waits until the
// route closes, then returns what tap() stored; going back leaves that empty.
QCoro::Task<std::optional<SignTemplate>> SignTemplatesScreen::pick(QPointer<QWidget> context)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return std::nullopt;
    }
    auto* screen = new SignTemplatesScreen;
    // Taken before the wait, since the screen pointer may no longer be valid after it.
    const auto picked = screen->_picked;
    QCoro::Task<QVariant> closed = navigator->pushAndWait(new Route(QStringLiteral("/sign/templates"), screen));
    co_await std::move(closed);
    std::optional<SignTemplate> chosen = *picked;
    co_return chosen;
}

void SignTemplatesScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The store is reached through the window, so the first load waits for one.
    if (!_started) {
        // Set before loading, so showing the screen again does not start another first load.
        _started = true;
        reload();
    }
}

void SignTemplatesScreen::reload()
{
    unawaited(load(this), QStringLiteral("signing templates load"));
}

// Not a coroutine itself: it looks up the store at once and returns the helper's task. The fields
// go as pointers to members, so the helper reaches them through self and not through a bare this.
QCoro::Task<void> SignTemplatesScreen::load(QPointer<SignTemplatesScreen> self)
{
    SignTemplateService* store = self ? AppScope::of(self).signTemplates() : nullptr;
    return loadAndShowStoredList<SignTemplatesScreen, SignTemplate>(
        self, &SignTemplatesScreen::_templates, &SignTemplatesScreen::_loadFailed, [store] { return store->listAll(); },
        QStringLiteral("Orvel templates"), &SignTemplatesScreen::showBody);
}

// Picks one of three views: no value in _templates means not loaded or failed, an empty list means
// there are no templates, and otherwise there is one row per template.
void SignTemplatesScreen::showBody()
{
    const auto l10n = catalogueOf(this);
    QPointer<SignTemplatesScreen> self(this);
    QWidget* next = nullptr;
    if (!_templates) {
        next = storedListPlaceholder(
            this, _loadFailed, QStringLiteral("signTpl"),
            retryStoredList(this, &SignTemplatesScreen::_loadFailed, &SignTemplatesScreen::showBody));
    } else if (_templates->isEmpty()) {
        next = new EmptyState(KitIcon::copy, l10n->signTplEmptyTitle(), l10n->signTplEmptyMessage());
        next->setObjectName(QStringLiteral("signTplEmpty"));
    } else {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("signTplList"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget(scroll);
        auto* rows = kit::column(list, {16, 8, 16, 20}, 8);
        for (const SignTemplate& templ : *_templates) {
            const QString subtitle =
                templ.pdfMissing ? l10n->signTplPdfMissing() : l10n->signTplSubtitle(templ.fileName, int(templ.roles.size()));
            // Both callbacks copy the template and test self first, so a late call after the
            // screen is gone does nothing.
            rows->addWidget(new TemplateRow(
                templ, subtitle,
                [self, templ] {
                    if (self) {
                        self->tap(templ);
                    }
                },
                [self, templ] {
                    if (self) {
                        self->openMenu(templ);
                    }
                },
                list));
        }
        // Takes up the spare height, so a short list stays at the top instead of spreading out.
        rows->addStretch(1);
        scroll->setWidget(list);
        next = scroll;
    }
    replaceStoredListView(_body, _shown, next);
}

void SignTemplatesScreen::tap(const SignTemplate& templ)
{
    if (templ.pdfMissing) {
        // Nothing to send from: say so instead of handing on a template without its document.
        showSnack(this, catalogueOf(this)->signTplPdfMissing());
        return;
    }
    *_picked = templ;
    // _picked has to be set by now, because removing the route ends the wait in pick(). Without a
    // route or navigator the choice is only recorded.
    Route* route = Route::of(this);
    if (route && route->navigator()) {
        route->navigator()->remove(route);
    }
}

// menuFlow() takes the template by value, so its copy survives a reload of the list while the menu
// is open.
void SignTemplatesScreen::openMenu(const SignTemplate& templ)
{
    unawaited(menuFlow(this, templ), QStringLiteral("signing templates menu"));
}

// Runs one change under _busy and loads the list again only when it reports success. self is
// passed on as it is after the wait, possibly null, which load() allows for in its store lookup.
QCoro::Task<void> SignTemplatesScreen::guard(QPointer<SignTemplatesScreen> self, std::function<QCoro::Task<bool>()> action)
{
    QCoro::Task<bool> running = runStoredChange(self, &SignTemplatesScreen::_busy, std::move(action));
    const bool stored = co_await std::move(running);
    if (stored) {
        co_await load(self);
    }
}

// self must be alive on entry, as the catalogue is read before any check. After each wait self is
// tested again, together with whether the user cancelled.
QCoro::Task<void> SignTemplatesScreen::menuFlow(QPointer<SignTemplatesScreen> self, SignTemplate templ)
{
    const auto l10n = catalogueOf(self);
    // The sheet answers with a position in this list: 0 is rename and 1 is delete in the branches
    // below, so a new entry or another order must be matched there.
    const QList<SheetChoice> choices{
        {SignatureGlyph::edit, l10n->uiActionRename(), QString(), false, QStringLiteral("signTplRename")},
        {SignatureGlyph::bin, l10n->pdfOrganizeDelete(), QString(), true, QStringLiteral("signTplDelete")},
    };
    QCoro::Task<std::optional<int>> choosing = showChoiceSheet(self.data(), QStringLiteral("signTplMenu"), choices);
    const std::optional<int> chosen = co_await std::move(choosing);
    if (!self || !chosen) {
        co_return;
    }
    // Looked up after the check above, because the scope is reached through the living screen.
    SignTemplateService* store = AppScope::of(self).signTemplates();
    if (*chosen == 0) {
        PromptOptions options;
        options.initialValue = templ.name;
        options.label = l10n->signTplName();
        QCoro::Task<std::optional<QString>> naming = promptText(self.data(), l10n->uiActionRename(), options);
        const std::optional<QString> name = co_await std::move(naming);
        if (!self || !name) {
            co_return;
        }
        // The lambda is not a coroutine: it passes its captures by value into
        // renameTemplateStep(), whose frame then owns them, so the lambda itself need not outlive
        // the suspended step.
        QCoro::Task<void> guarding = guard(self, [store, templ, name = *name]() { return renameTemplateStep(store, templ, name); });
        co_await std::move(guarding);
    } else if (*chosen == 1) {
        ConfirmOptions options;
        options.message = l10n->signTplDeleteMessage();
        options.confirmLabel = l10n->pdfOrganizeDelete();
        options.destructive = true;
        QCoro::Task<bool> asking = confirm(self.data(), l10n->signTplDeleteTitle(templ.name), options);
        const bool sure = co_await std::move(asking);
        // sure is false when the user declined, and then nothing is changed or reloaded.
        if (!self || !sure) {
            co_return;
        }
        QCoro::Task<void> guarding = guard(self, [store, templ]() { return removeTemplateStep(store, templ); });
        co_await std::move(guarding);
    }
}

namespace {

// A function-local static is built on first use, so a factory can be registered even while other
// statics are still being initialised.
TemplateRequestFactory& templateRequestFactory()
{
    static TemplateRequestFactory factory;
    return factory;
}

} // namespace

// Replaces any earlier factory; an empty one takes the registration back.
void setTemplateRequestScreen(TemplateRequestFactory factory)
{
    templateRequestFactory() = std::move(factory);
}

QWidget* templateRequestScreenFor(const SignTemplate& picked)
{
    const TemplateRequestFactory& factory = templateRequestFactory();
    // Tested first because calling an empty std::function throws.
    return factory ? factory(picked) : nullptr;
}

} // namespace orvel
