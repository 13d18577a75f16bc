#pragma once
// What the account pages that send a request share: the session service,
// whether a request is in flight, the message line under the form and the
// page layout (placed by placeLayout, filled by the page). finishRequest ends
// a request: the message line shows its error, or a success closes the page
// with a notice. While a request is in flight the page's form takes no
// clicks and its action button reads "Please wait".
#include <QPointer>
#include <QWidget>

#include <exception>
#include <optional>

class QPushButton;

namespace orvel {

class AccountLayout;
class AuthService;
class StatusSlot;

class AccountPage : public QWidget {
    Q_OBJECT
public:
    bool busy() const { return _busy; }
    const std::optional<QString>& message() const { return _message; }
    bool messageIsError() const { return _messageIsError; }
    AccountLayout* layoutPage() const { return _layout; }

protected:
    AccountPage(AuthService* auth, QWidget* parent);

    // Shows message (none: nothing) in the message line, in the error colour for an error.
    void setMessage(std::optional<QString> message, bool isError);
    // Marks a request in flight and blocks the form; a page overrides it to show that too.
    virtual void setBusy(bool busy);
    // The action button: off while busy (or while not enabled), reading "Please wait" while busy, else idle.
    void showBusyOn(QPushButton* button, bool busy, bool enabled, const QString& idle) const;
    // Leaves busy; shows the error, or shows done as a notice and closes the page.
    void finishRequest(std::exception_ptr error, const QString& done);
    // Fills the page with layout.
    void placeLayout(AccountLayout* layout);

    QPointer<AuthService> _auth;
    bool _busy = false;
    // One reveal flag for every password field of the page.
    bool _obscured = true;
    std::optional<QString> _message;
    bool _messageIsError = false;
    AccountLayout* _layout = nullptr;
    StatusSlot* _messageSlot = nullptr;
    // The fields and links a request in flight blocks, where the page has them.
    QWidget* _form = nullptr;
};

} // namespace orvel
