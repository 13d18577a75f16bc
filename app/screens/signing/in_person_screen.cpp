/*
 * Takes one recipient through signing on the owner's computer, from a hand-over page through the
 * signing screen to a done page. Both pages are the same widget: build draws whichever one
 * _outcome calls for, and runs again when an outcome arrives or the language changes. The bottom
 * button starts continueSigning while there is no outcome and calls finish once there is one. open
 * pushes the screen on a route, waits for that route to close and returns what finish left in the
 * shared _result.
 */
#include "screens/signing/in_person_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "screens/signing/inbox_sign_screen.h"
#include "screens/signing/signing_header.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/instrument_header.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/slab.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Shared by the header, the scrolled text and the bottom button, so that their columns line up.
constexpr int inPersonColumnWidth = 680;

// The large picture of the state: a phone in hand-over, a check mark in a
// circle when done.
class InPersonPicture : public QWidget {
public:
    // done is fixed for the widget's life; a change of state gets a new picture from build.
    InPersonPicture(bool done, QWidget* parent = nullptr) : QWidget(parent), _done(done)
    {
        setObjectName(QStringLiteral("inPersonPicture"));
        setFixedSize(112, 112);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        const QColor tone = _done ? colors.success : colors.accent;
        QColor fill = tone;
        fill.setAlphaF(0.14);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        // The 64 pixel icon is centred in the 112 pixel square: (112 - 64) / 2 = 24 on each side.
        paintKitIcon(p, _done ? KitIcon::checkCircle : KitIcon::device, QRectF(24, 24, 64, 64), tone,
                     layoutDirection() == Qt::RightToLeft);
    }

private:
    bool _done;
};

} // namespace

InPersonScreen::InPersonScreen(SignRequest request, SignRecipient recipient, QWidget* parent)
    : QWidget(parent), _request(std::move(request)), _recipient(std::move(recipient)),
      _result(std::make_shared<std::optional<SignRequest>>())
{
    setObjectName(QStringLiteral("inPerson"));
    build();
}

InPersonScreen::~InPersonScreen() = default;

QCoro::Task<std::optional<SignRequest>> InPersonScreen::open(QPointer<QWidget> context, SignRequest request,
                                                             SignRecipient recipient)
{
    // With no context or no navigator nothing is shown, and the caller gets the same nullopt as
    // for a visit that ended without a result.
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return std::nullopt;
    }
    auto* screen = new InPersonScreen(std::move(request), std::move(recipient));
    // A copy of the shared pointer, taken before the wait: the result stays readable even if the
    // screen is gone when the route has closed.
    const auto result = screen->_result;
    auto* route = new Route(QString::fromLatin1(routeName), screen);
    // From "hand the computer to" until Done or close the computer is in the
    // signer's hands: nothing of the owner's opens above this route.
    route->setHandedOver(true);
    QCoro::Task<QVariant> closed = navigator->pushAndWait(route);
    co_await std::move(closed);
    // Still empty if the route closed without finish having run.
    std::optional<SignRequest> updated = *result;
    co_return updated;
}

QString InPersonScreen::title() const
{
    const auto l10n = catalogueOf(this);
    return _outcome ? l10n->signInPersonDoneTitle() : l10n->signInPersonHere();
}

QString InPersonScreen::heading() const
{
    const auto l10n = catalogueOf(this);
    return _outcome ? l10n->signInPersonDoneTitle() : l10n->signInPersonHandTitle(_recipient.who());
}

QString InPersonScreen::body() const
{
    const auto l10n = catalogueOf(this);
    const QString who = _recipient.who();
    if (!_outcome) {
        return l10n->signInPersonHandBody(who);
    }
    // Tested before complete, so an outcome with alreadySigned true and complete false gets the
    // "already" text, not the "more to sign" one.
    if (_outcome->alreadySigned) {
        return l10n->signInPersonDoneAlready(who, _request.fileName);
    }
    if (!_outcome->complete) {
        return l10n->signInPersonDoneMore(who, _request.fileName);
    }
    return l10n->signInPersonDoneAll(who, _request.fileName);
}

void InPersonScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The texts are fixed when the page is built, so a new language needs a whole rebuild;
    // _outcome is a member and survives it.
    if (event->type() == QEvent::LanguageChange) {
        build();
    }
}

void InPersonScreen::build()
{
    const auto l10n = catalogueOf(this);
    QPointer<InPersonScreen> self(this);
    QVBoxLayout* outer =
        restartSigningPage(this, title(), _request.fileName, QStringLiteral("inPerson"), inPersonColumnWidth);

    auto* centre = new QWidget;
    auto* column = kit::column(centre, {24, 24, 24, 24}, 16);
    column->addStretch(1);
    column->addWidget(new InPersonPicture(_outcome.has_value()), 0, Qt::AlignHCenter);
    auto* heading = new KitLabel(this->heading(), [](const QWidget* w) { return kit::titleStyle(w, true); }, 3,
                                 Qt::AlignCenter);
    heading->setObjectName(QStringLiteral("inPersonHeading"));
    kit::setAccessibleRole(heading, QAccessible::Heading);
    column->addWidget(heading);
    auto* text = new KitLabel(body(), [](const QWidget* w) { return kit::bodyStyle(w); }, 8, Qt::AlignCenter);
    text->setObjectName(QStringLiteral("inPersonBody"));
    column->addWidget(text);
    // Spare height is split 1 to 2 with the stretch above, which puts the content a little over
    // the middle: 300 spare pixels give 100 above and 200 below.
    column->addStretch(2);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(new CenteredColumn(centre, inPersonColumnWidth, true));
    outer->addWidget(scroll, 1);

    auto* bottom = new QWidget;
    auto* bottomColumn = kit::column(bottom, {16, 8, 16, 16});
    SlabOptions slab;
    slab.title = _outcome ? l10n->signInPersonDone() : l10n->signInPersonContinue();
    slab.icon = KitIcon::arrowForward;
    slab.primary = true;
    slab.onTap = [self] {
        if (!self) {
            return;
        }
        // The state is read at the tap, not captured when the button was made.
        if (self->_outcome) {
            self->finish();
        } else {
            unawaited(self->continueSigning(), QStringLiteral("InPersonScreen.continue"));
        }
    };
    auto* button = new Slab(slab);
    button->setObjectName(QStringLiteral("inPersonButton"));
    bottomColumn->addWidget(button);
    outer->addWidget(new CenteredColumn(bottom, inPersonColumnWidth, false));
}

QCoro::Task<void> InPersonScreen::continueSigning()
{
    QPointer<InPersonScreen> self(this);
    // A second tap while signing is under way, or one after an outcome, does nothing.
    if (_outcome || _signing) {
        co_return;
    }
    _signing = true;
    QCoro::Task<std::optional<InPersonResult>> signing = InboxSignScreen::signInPerson(self.data(), _recipient, _request);
    const std::optional<InPersonResult> outcome = co_await std::move(signing);
    // The screen may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self) {
        co_return;
    }
    // Cleared without an outcome too, so the hand-over page stays up and its button can start
    // signing again.
    self->_signing = false;
    if (outcome) {
        self->setOutcome(*outcome);
    }
}

void InPersonScreen::setOutcome(InPersonResult outcome)
{
    // The first outcome stands; later ones are dropped.
    if (_outcome) {
        return;
    }
    // Must be set before build, which picks the title, texts, picture and button by it.
    _outcome = std::move(outcome);
    build();
}

// Stores the updated request before removing the route, because open reads it as soon as the
// route's closing ends its wait. Without an outcome it does nothing.
void InPersonScreen::finish()
{
    if (!_outcome) {
        return;
    }
    *_result = _outcome->request;
    Route* route = Route::of(this);
    if (route && route->navigator()) {
        route->navigator()->remove(route);
    }
}

} // namespace orvel
