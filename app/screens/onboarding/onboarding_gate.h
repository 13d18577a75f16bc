#pragma once
// Shows its child (the shell screen) unchanged and, after its first frame,
// puts the onboarding over it when OnboardingState asks for one. Any failure
// on the way skips the onboarding this time ("Orvel tour skipped: ..." in
// the debug log); the next start asks again.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace orvel {

class OnboardingGate : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingGate(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> maybeShow(QPointer<OnboardingGate> self);
    QWidget* _child;
    bool _asked = false;
};

} // namespace orvel
