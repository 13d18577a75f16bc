#pragma once
// The hand-over of signing in person: it tells the sender whom to hand the
// computer to, opens the signing screen in its in-person mode for that
// person, and then shows what came of it. Two states: hand-over (no outcome)
// and done (an outcome, set once). Closing the signing screen without signing
// leaves the hand-over as it was. Its route yields the request as the backend
// now reports it when the sender leaves through "Done", and nothing when the
// screen is closed otherwise. Main thread only.
#include "services/signing/sign_request.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace orvel {

class InPersonScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* routeName = "/sign-requests/in-person";

    InPersonScreen(SignRequest request, SignRecipient recipient, QWidget* parent = nullptr);
    ~InPersonScreen() override;

    // Pushes the screen for recipient (one of request's people) and
    // completes when it is popped.
    static QCoro::Task<std::optional<SignRequest>> open(QPointer<QWidget> context, SignRequest request,
                                                        SignRecipient recipient);

    const SignRequest& request() const { return _request; }
    const SignRecipient& recipient() const { return _recipient; }
    const std::optional<InPersonResult>& outcome() const { return _outcome; }
    QString title() const;
    QString heading() const;
    QString body() const;

    // The bottom button: continue in hand-over, done when done.
    QCoro::Task<void> continueSigning();
    void finish();
    // Enters the done state; an outcome after the first is dropped.
    void setOutcome(InPersonResult outcome);

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();

    SignRequest _request;
    SignRecipient _recipient;
    std::optional<InPersonResult> _outcome;
    bool _signing = false;
    std::shared_ptr<std::optional<SignRequest>> _result;
};

} // namespace orvel
