/*
 * Wraps a child widget and, the first time it is shown, asks the stored state whether a tour is
 * due. showEvent() queues maybeShow() once, which reads the mode, finds the navigator and pushes
 * either the full tour or the what's-new page as a route.
 */
#include "screens/onboarding/onboarding_gate.h"

#include "core/async_tasks.h"
#include "core/programming_error.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/onboarding/onboarding_screen.h"
#include "screens/onboarding/onboarding_state.h"
#include "ui/kit/box_layout.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QDebug>
#include <QTimer>
#include <QVBoxLayout>


namespace orvel {

OnboardingGate::OnboardingGate(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    setObjectName(QStringLiteral("OnboardingGate"));
    auto* layout = kit::column(this, {}, 0);
    layout->addWidget(child);
}

void OnboardingGate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_asked) {
        return;
    }
    // Set before the timer fires, so hiding and showing the gate again does not queue a second
    // tour.
    _asked = true;
    QPointer<OnboardingGate> self(this);
    QTimer::singleShot(0, this, [self] { unawaited(maybeShow(self), QStringLiteral("OnboardingGate.maybeShow")); });
}

QCoro::Task<void> OnboardingGate::maybeShow(QPointer<OnboardingGate> self)
{
    try {
        const TourMode mode = co_await OnboardingState::mode(AppScope::of(self).preferences());
        // Reading the mode suspends, so the gate may be destroyed or hidden by now.
        if (mode == TourMode::none || !self || !self->isVisible()) {
            co_return;
        }
        Navigator* navigator = Navigator::of(self);
        if (!navigator) {
            throw ProgrammingError(QStringLiteral("no navigator"));
        }
        co_await navigator->pushAndWait(OnboardingScreen::route(mode == TourMode::whatsNew));
    } catch (const std::exception& e) {
        qDebug().noquote() << "Orvel tour skipped:" << e.what();
    }
}

} // namespace orvel
