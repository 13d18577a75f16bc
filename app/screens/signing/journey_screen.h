#pragma once
// The journey of one signing or reading request the user sent: a header with
// its state, the count of people who signed (or opened it), a bar of them
// and the route of steps from the sending to the signed copy. From it the
// user reminds whoever waits, withdraws the request, adds a person, lets a
// person sign here on this computer and opens the signed copy.
//
// Reminding, withdrawing, adding and saving the signed copy run as jobs
// through BusyState; while one runs the buttons ignore taps. Every newer copy
// of the request an action brings raises the generation, so a refresh that
// started before it cannot bring the older copy back. The screen refreshes
// once when first shown, on F5 and after a person signed here. Its page yields true after a withdrawal.
// Main thread only.
#include "screens/signing/journey_steps.h"
#include "services/signing/sign_request.h"
#include "ui/flow/busy_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orvel {

// The route name of the journey's page.
inline constexpr const char* journeyRouteName = "/signing/journey";

class JourneyScreen : public QWidget {
    Q_OBJECT
public:
    // A request holds at most this many people; "Add a person" stops there.
    static constexpr int maxPeople = 10;

    explicit JourneyScreen(SignRequest request, QWidget* parent = nullptr);
    ~JourneyScreen() override;

    // Pushes the journey of request as a page and completes when it closes:
    // true after a withdrawal, false otherwise.
    static QCoro::Task<bool> open(QPointer<QWidget> context, SignRequest request);

    const SignRequest& request() const { return _r; }
    int generation() const { return _generation; }
    bool busy() const { return _busy.busy(); }
    bool refreshing() const { return _refreshing > 0; }
    // The signed copy last saved, held for the screen's life.
    const std::optional<QString>& signedCopy() const { return _signedCopy; }

    // The actions as the screen's buttons run them.
    QCoro::Task<void> refresh();
    QCoro::Task<void> remind();
    QCoro::Task<void> withdraw();
    QCoro::Task<void> addPerson();
    QCoro::Task<void> saveSigned();
    QCoro::Task<void> signHere(int recipientIndex);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static BusyState::Hooks busyHooks(JourneyScreen* screen);
    void rebuild();
    void replaceRequest(SignRequest request);
    QWidget* buildHeader(const JourneyFacts& facts);
    QWidget* buildCount(const JourneyFacts& facts);
    QWidget* buildRoute(const JourneyFacts& facts);
    QWidget* buildFooter(const JourneyFacts& facts);
    void start(QCoro::Task<void> task, const char* what);

    static QCoro::Task<void> refreshOf(QPointer<JourneyScreen> self);
    static QCoro::Task<void> remindOf(QPointer<JourneyScreen> self);
    static QCoro::Task<void> withdrawOf(QPointer<JourneyScreen> self);
    static QCoro::Task<void> addPersonOf(QPointer<JourneyScreen> self);
    static QCoro::Task<void> saveSignedOf(QPointer<JourneyScreen> self);
    static QCoro::Task<void> signHereOf(QPointer<JourneyScreen> self, int recipientIndex);

    BusyState _busy;
    SignRequest _r;
    int _generation = 0;
    int _refreshing = 0;
    bool _started = false;
    bool _restyleQueued = false;
    std::optional<QString> _signedCopy;
    QVBoxLayout* _column = nullptr;
    QWidget* _header = nullptr;
    QWidget* _body = nullptr;
};

} // namespace orvel
