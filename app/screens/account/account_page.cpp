/*
 * Keeps the request state that account pages share and brings it to the widgets a page has
 * provided. The message slot and the form may be absent; the state is then stored without being
 * shown. finishRequest() closes a request on both outcomes.
 */
#include "screens/account/account_page.h"

#include "screens/account/account_layout.h"
#include "screens/account/status_slot.h"
#include "services/account/auth_service.h"
#include "services/jobs/describe_error.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/label_text.h"
#include "ui/navigation/navigator.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

AccountPage::AccountPage(AuthService* auth, QWidget* parent) : QWidget(parent), _auth(auth) {}

void AccountPage::setMessage(std::optional<QString> message, bool isError)
{
    _message = std::move(message);
    _messageIsError = isError;
    if (_messageSlot) {
        _messageSlot->setMessage(_message, isError);
    }
}

void AccountPage::setBusy(bool busy)
{
    _busy = busy;
    if (_form) {
        _form->setAttribute(Qt::WA_TransparentForMouseEvents, busy);
    }
}

void AccountPage::showBusyOn(QPushButton* button, bool busy, bool enabled, const QString& idle) const
{
    // The end of a request alone does not switch the button on; enabled must hold too.
    button->setEnabled(!busy && enabled);
    button->setText(kit::asWritten(busy ? catalogueOf(this)->acctPleaseWait() : idle));
}

void AccountPage::finishRequest(std::exception_ptr error, const QString& done)
{
    // Comes first and is virtual, so a page's own override is undone after a failure as well as a
    // success.
    setBusy(false);
    if (error) {
        setMessage(describeError(error), true);
        // The page stays open after an error, with its fields as they were.
        return;
    }
    // Shown before the page is closed, while this widget is still in place as its context.
    showSnack(this, done);
    popPageIfCurrent(this);
}

void AccountPage::placeLayout(AccountLayout* layout)
{
    auto* outer = kit::column(this, {});
    _layout = layout;
    outer->addWidget(_layout);
}

} // namespace orvel
