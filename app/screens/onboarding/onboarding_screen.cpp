/*
 * Runs the onboarding as a stack holding one page at a time, with a footer of dots and a button
 * made anew for each page. Keys, swipes, the wheel and the button all lead to next() or
 * previous(), which move _index and let showPage() redraw from it a turn later. finish() takes the
 * route off the navigator, and the destructor records the tour as seen. The preference store is
 * found only when the screen is shown, so goals are loaded from there, and _leaving stops paging
 * once closing has begun.
 */
#include "screens/onboarding/onboarding_screen.h"

#include "core/async_tasks.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/onboarding/onboarding_state.h"
#include "screens/onboarding/tour_pages.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/navigation/workspace_scope.h"
#include "ui/theme/orvel_colors.h"
#include "ui/theme/style_builders.h"
#include "ui/theme/theme_scope.h"

#include <QDebug>
#include <QEvent>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace orvel {

namespace {

// The page dots: the current one 22 wide in the accent colour, the others 8
// wide in the line colour, 8 high with 4 of space on each side.
class TourDots : public QWidget {
public:
    TourDots(int count, int current, const QString& label, QWidget* parent)
        : QWidget(parent), _count(count), _current(current)
    {
        setObjectName(QStringLiteral("tour-dots"));
        setAccessibleName(label);
        setFixedSize(sizeHint());
    }
    // The current dot takes 22 plus 4 on each side, 30 in all, and each other dot 8 plus 8, 16 in
    // all. Six dots need 5 * 16 + 30 = 110.
    QSize sizeHint() const override { return {(_count - 1) * 16 + 30, 8}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const OrvelColors& colors = colorsOf(ThemeScope::of(this));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        double x = 4;
        for (int i = 0; i < _count; ++i) {
            // Painting runs from left to right, so in a right-to-left layout the indexes are
            // mirrored: with six dots, page 0 is drawn last, at the right end.
            const int index = rtl ? _count - 1 - i : i;
            const double w = index == _current ? 22 : 8;
            painter.setBrush(index == _current ? colors.accent : colors.hairline);
            painter.drawRoundedRect(QRectF(x, 0, w, 8), 4, 4);
            x += w + 8;
        }
    }

private:
    int _count;
    int _current;
};

// The what's-new page: badge, title and body, centred in at least half the window's height.
QWidget* whatsNewPage(const QWidget* context)
{
    const AppLocalizations& l10n = *catalogueOf(context);
    const OrvelColors& colors = colorsOf(ThemeScope::of(context));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("tour-page-whats-new"));
    // The inner widget grows to the viewport, and the stretches above and below centre the text in
    // it. When the text is taller than the viewport, the stretches shrink to nothing and the page
    // scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    auto* layout = kit::column(inner, {28, 28, 28, 28}, 0);
    layout->addStretch(1);
    auto* badge = new ToolIconBadge(KitIcon::pen, ToolCategory::sign, 96, inner);
    layout->addWidget(badge, 0, Qt::AlignLeading);
    layout->addSpacing(28);
    const TextStyle hero = heroStyle(context, 36, colors.ink);
    auto* title = new PlainLabel(l10n.tourEditTitle(), inner);
    title->setObjectName(QStringLiteral("tourTitle"));
    title->setFont(kit::fontOf(hero, title->text()));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(colors.ink.name(QColor::HexArgb)));
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addSpacing(16);
    auto* body = new PlainLabel(l10n.tourEditBody(), inner);
    body->setObjectName(QStringLiteral("tourBody"));
    body->setFont(kit::fontOf(OrvelThemeContext::text(context).bodyLarge, body->text()));
    body->setStyleSheet(QStringLiteral("color: %1;").arg(colors.ink.name(QColor::HexArgb)));
    body->setWordWrap(true);
    body->setMaximumWidth(680);
    layout->addWidget(body);
    layout->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

} // namespace

OnboardingScreen::OnboardingScreen(bool whatsNewOnly, QWidget* parent) : QWidget(parent), _whatsNewOnly(whatsNewOnly)
{
    setObjectName(QStringLiteral("OnboardingScreen"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    grabGesture(Qt::SwipeGesture);
    build();
}

OnboardingScreen::~OnboardingScreen()
{
    // However the screen closed, the onboarding has been seen.
    if (_preferences) {
        // A screen that was never shown under a scope has no store and records nothing. The task
        // is handed the store and not the screen, which is going away.
        unawaited(OnboardingState::markSeen(_preferences), QStringLiteral("OnboardingState.markSeen"));
    }
}

Route* OnboardingScreen::route(bool whatsNewOnly)
{
    auto* screen = new OnboardingScreen(whatsNewOnly);
    auto* route = new Route(QString::fromLatin1(routeName), screen);
    route->setArguments(QVariant::fromValue(WorkspaceHidden{}));
    QPointer<OnboardingScreen> guarded(screen);
    // A back request closes the tour once, as Skip does.
    route->setPopGuard([guarded]() -> QCoro::Task<bool> {
        if (guarded) {
            // From here on next(), previous() and finish() return at once, so a late key or click
            // cannot act on a tour that is already being popped.
            guarded->_leaving = true;
        }
        co_return true;
    });
    return route;
}

void OnboardingScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The store is reached once the screen lies under the window's scope.
    if (!_preferences && AppScope::find(this)) {
        _preferences = AppScope::of(this).preferences();
    }
    // Show events can come more than once, but the goals are loaded once. The what's-new page has
    // no goals to preselect and skips it.
    if (_preferences && !_whatsNewOnly && !property("goalsAsked").toBool()) {
        setProperty("goalsAsked", true);
        unawaited(loadGoals(this, _preferences), QStringLiteral("OnboardingScreen.loadGoals"));
    }
    // Takes the focus so that arrows, Enter and Escape work without a click first; the Skip button
    // refuses focus for its part.
    setFocus();
}

QCoro::Task<void> OnboardingScreen::loadGoals(QPointer<OnboardingScreen> self, PreferenceStore* preferences)
{
    try {
        const QList<TourGoal> stored = co_await TourGoals::load(preferences);
        // An empty list alone does not mean the user has left the goals alone: picking one and
        // unpicking it also empties the list, and the stored goals must not come back then. The
        // goalsPicked property tells the two apart.
        if (self && self->_goals.isEmpty() && !stored.isEmpty() && !self->property("goalsPicked").toBool()) {
            self->_goals = stored;
            self->showPage();
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "Orvel tour goals not loaded:" << e.what();
    }
}

void OnboardingScreen::build()
{
    const OrvelColors& colors = colorsOf(ThemeScope::of(this));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colors.background);
    setPalette(palette);
    // The frame is built once. Later calls, after a change of language or palette, renew only the
    // colours, the Skip text and the current page, and keep _index and _goals.
    if (!layout()) {
        auto* layout = kit::column(this, {16, 8, 16, 20}, 8);
        auto* top = new QHBoxLayout;
        top->addStretch(1);
        auto* skip = new QPushButton(this);
        skip->setObjectName(QStringLiteral("tour-skip"));
        skip->setProperty("orvelButton", QStringLiteral("text"));
        skip->setMinimumSize(48, 48);
        skip->setFocusPolicy(Qt::NoFocus);
        connect(skip, &QPushButton::clicked, this, &OnboardingScreen::finish);
        top->addWidget(skip);
        _skip = skip;
        layout->addLayout(top);
        _pages = new QStackedWidget(this);
        layout->addWidget(_pages, 1);
        _footer = new QWidget(this);
        _footer->setMaximumWidth(680);
        kit::column(_footer, {20, 0, 20, 0}, 12);
        layout->addWidget(_footer, 0, Qt::AlignHCenter);
        _footer->setMinimumWidth(320);
    }
    static_cast<QPushButton*>(_skip)->setText(kit::asWritten(catalogueOf(this)->tourSkip()));
    showPage();
}

QWidget* OnboardingScreen::pageAt(int index)
{
    // The single page ignores the index; pageCount() is 1 in this mode, so _index stays 0.
    if (_whatsNewOnly) {
        return whatsNewPage(this);
    }
    switch (index) {
    case 0: {
        QPointer<OnboardingScreen> self(this);
        return goalsPage(this, _goals, [self](TourGoal goal) {
            if (self) {
                // The chip that was tapped is replaced by the rebuild.
                QTimer::singleShot(0, self, [self, goal] {
                    if (self) {
                        self->toggle(goal);
                    }
                });
            }
        });
    }
    case 1: return toolkitPage(this, _goals);
    case 2: return compressPage(this);
    case 3: return signPage(this);
    case 4: return offlinePage(this);
    default: return devicesPage(this);
    }
}

void OnboardingScreen::showPage()
{
    while (_pages->count() > 0) {
        QWidget* old = _pages->widget(0);
        _pages->removeWidget(old);
        // removeWidget() does not delete the page. Deletion waits for the event loop, since a
        // widget on the old page may still be handling an event.
        old->deleteLater();
    }
    QWidget* page = pageAt(_index);
    _pages->addWidget(page);
    _pages->setCurrentWidget(page);

    const AppLocalizations& l10n = *catalogueOf(this);
    auto* footer = static_cast<QVBoxLayout*>(_footer->layout());
    // The layout gives up its items without deleting them or their widgets, so both are deleted
    // here. The footer's button dies at once, unlike the page, so showPage() must not be called
    // straight from its click.
    while (QLayoutItem* item = footer->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The spoken label counts from 1: index 0 of the full tour is page 1 of 6.
    _dots = new TourDots(pageCount(), _index, l10n.tourPageLabel(_index + 1, pageCount()), _footer);
    footer->addWidget(_dots, 0, Qt::AlignHCenter);
    const bool last = _index == pageCount() - 1;
    const QString label = _whatsNewOnly ? l10n.tourGetStarted() : _index == 0 ? l10n.tourContinue() : l10n.tourNext();
    _button = new TourButton(label, [this] { next(); }, QColor(), !_whatsNewOnly, _footer);
    _button->setObjectName(QStringLiteral("tour-next"));
    _button->setProperty("finishes", last);
    footer->addWidget(_button);
}

void OnboardingScreen::next()
{
    if (_leaving) {
        return;
    }
    if (_index >= pageCount() - 1) {
        finish();
        return;
    }
    // The index moves now and the drawing follows later, so two quick presses on page 0 lead to
    // page 2, and both queued calls draw that page. The check above keeps the index below
    // pageCount().
    ++_index;
    // After the turn: the button that asked is replaced by the rebuild.
    QTimer::singleShot(0, this, [this] { showPage(); });
}

void OnboardingScreen::previous()
{
    if (_leaving || _index == 0) {
        return;
    }
    --_index;
    QTimer::singleShot(0, this, [this] { showPage(); });
}

void OnboardingScreen::finish()
{
    if (_leaving) {
        return;
    }
    // Set first, so a second Skip or Escape cannot remove the route twice. A screen that lies
    // under no navigator only gets the flag and stays where it is.
    _leaving = true;
    if (Route* route = Route::of(this); route && route->navigator()) {
        route->navigator()->remove(route);
    }
}

void OnboardingScreen::toggle(TourGoal goal)
{
    // Marks the choice as the user's own, so that a load still under way does not overwrite it.
    setProperty("goalsPicked", true);
    QList<TourGoal> goals = _goals;
    if (goals.contains(goal)) {
        goals.removeAll(goal);
    } else {
        // Goals keep the order of picking: with A and B chosen, tapping A leaves B, and tapping it
        // again gives B, A.
        goals << goal;
    }
    _goals = goals;
    // Only the goals page has to show the new choice now; the toolkit page reads _goals when it is
    // made.
    if (_index == 0) {
        showPage();
    }
    if (_preferences) {
        unawaited(TourGoals::save(_preferences, goals), QStringLiteral("TourGoals.save"));
    }
}

void OnboardingScreen::keyPressEvent(QKeyEvent* event)
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Right:
        // Forward follows the reading direction, so in a right-to-left layout the left arrow turns
        // to the next page.
        rtl ? previous() : next();
        return;
    case Qt::Key_Left:
        rtl ? next() : previous();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        next();
        return;
    case Qt::Key_Escape:
        finish();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool OnboardingScreen::event(QEvent* event)
{
    if (event->type() == QEvent::Gesture) {
        const int step = _swipe.feedGesture(static_cast<QGestureEvent*>(event), layoutDirection() == Qt::RightToLeft);
        // A swipe pages; only the footer's button ends the tour.
        if (step > 0 && _index < pageCount() - 1) {
            next();
        } else if (step < 0) {
            previous();
        }
        return true;
    }
    return QWidget::event(event);
}

void OnboardingScreen::wheelEvent(QWheelEvent* event)
{
    // The pages' vertical scrolling takes the vertical wheel; what reaches
    // here sideways is a swipe.
    const int step = _swipe.feedWheel(event, layoutDirection() == Qt::RightToLeft);
    // The bound is tested here because next() on the last page would close the tour. Wheel and
    // gesture feed the same tracker, and a step of 0 turns nothing.
    if (step > 0 && _index < pageCount() - 1) {
        next();
    } else if (step < 0) {
        previous();
    }
    event->accept();
}

void OnboardingScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // _pages is null until the first build() makes the stack, so the palette set at its start
    // queues nothing. Afterwards several changes in a row, such as language and palette together,
    // share one queued rebuild.
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) && _pages &&
        !property("rebuildQueued").toBool()) {
        setProperty("rebuildQueued", true);
        QTimer::singleShot(0, this, [this] {
            // Cleared before build(), so a change that arrives during it can queue another
            // rebuild.
            setProperty("rebuildQueued", false);
            build();
        });
    }
}

} // namespace orvel
