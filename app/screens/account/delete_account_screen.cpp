/*
 * Builds the account deletion page and runs its request. The button and the password field's
 * submit both lead to deleteAccount(), which checks the form, marks the page busy and starts
 * runDelete(). That coroutine awaits the service, keeps a failure as an exception pointer, decides
 * whether the typed password is wiped and hands the outcome to finishRequest(). The page may be
 * destroyed during the wait, so the coroutine holds it through a QPointer.
 */
#include "screens/account/delete_account_screen.h"

#include "core/app_exception.h"
#include "screens/account/account_field.h"
#include "screens/account/account_heading.h"
#include "screens/account/account_layout.h"
#include "screens/account/account_text.h"
#include "screens/account/status_slot.h"
#include "services/account/auth_service.h"
#include "services/jobs/describe_error.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/desk_file_row.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/label_text.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/theme_scope.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// One line of what the deletion takes or leaves.
class DeletionLine : public QWidget {
public:
    // The 30 before the text leaves room for the painted icon, 18 wide, and a gap of 12.
    DeletionLine(const QString& text, bool lost) : _lost(lost)
    {
        setObjectName(lost ? QStringLiteral("deletionLost") : QStringLiteral("deletionKept"));
        setMinimumHeight(48);
        auto* row = kit::row(this, {18 + 12, 8, 0, 8});
        row->addWidget(accountText(text, [](const QWidget* w) { return accountBodyStyle(w, 15); }, AccountTextRole::text));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const OrvelColors& c = OrvelThemeContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF icon(rtl ? width() - 18 : 0, height() / 2.0 - 9, 18, 18);
        paintKitIcon(p, _lost ? KitIcon::close : KitIcon::checkCircle, icon, _lost ? c.danger : c.success);
        p.setPen(QPen(c.divider, 1));
        p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }

private:
    bool _lost;
};

// Tells whether a failure counts as an answer, by rethrowing it to find its type. An AuthFailure
// with status 0 means that none came; another status, or an exception of a different type, counts
// as answered. The pointer must not be null, since rethrowing a null one is undefined.
bool answeredByBackend(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthFailure& failure) {
        return failure.status() != 0;
    } catch (...) {
        return true;
    }
}

} // namespace

DeleteAccountScreen::DeleteAccountScreen(AuthService* auth, QWidget* parent) : AccountPage(auth, parent)
{
    setObjectName(QStringLiteral("DeleteAccountScreen"));
    const auto l10n = catalogueOf(this);
    QPointer<DeleteAccountScreen> self(this);
    QList<QWidget*> children;
    children << new AccountHeading(l10n->acctDeleteHead(), l10n->acctDeleteHeadAccent(), std::nullopt, 48);
    children << new DeskHeading(l10n->acctDeleteGone());
    children << new DeletionLine(l10n->acctDeleteGone1(), true) << new DeletionLine(l10n->acctDeleteGone2(), true)
             << new DeletionLine(l10n->acctDeleteGone3(), true);
    auto* keepHeading = new QWidget;
    auto* keepColumn = kit::column(keepHeading, {0, 22, 0, 0});
    keepColumn->addWidget(new DeskHeading(l10n->acctDeleteKeep()));
    children << keepHeading << new DeletionLine(l10n->acctDeleteKeepFiles(), false);

    _form = new QWidget;
    auto* form = kit::column(_form, {0, 20, 0, 0});
    AccountFieldOptions password;
    password.label = l10n->acctDeleteConfirmPassword();
    password.obscure = true;
    password.done = true;
    password.autofillHints = {QStringLiteral("password")};
    // The button is made before the field it controls. Its callback reads _password only when it
    // runs, after the constructor has set it.
    password.reveal = new RevealButton(true, [self] {
        if (self) {
            self->_obscured = !self->_obscured;
            self->_password->setObscured(self->_obscured);
        }
    });
    const QString enter = l10n->acctAuthEnterPassword();
    password.validator = [enter](const QString& text) -> std::optional<QString> {
        return text.isEmpty() ? std::optional<QString>(enter) : std::nullopt;
    };
    password.onSubmitted = [self] {
        if (self) {
            self->deleteAccount();
        }
    };
    _password = new AccountField(password);
    form->addWidget(_password);
    children << _form;
    _messageSlot = new StatusSlot;
    children << _messageSlot;

    auto* buttons = new QWidget;
    auto* row = kit::row(buttons, {0, 22, 0, 0}, 10);
    _keep = accountButton(l10n->acctDeleteKeepIt(), AccountButtonKind::outlined, true);
    _keep->setObjectName(QStringLiteral("deleteKeepIt"));
    connect(_keep, &QPushButton::clicked, this, [self] {
        if (self) {
            popPageIfCurrent(self);
        }
    });
    _delete = accountButton(l10n->acctDeleteForever(), AccountButtonKind::destructive, true);
    _delete->setObjectName(QStringLiteral("deleteForever"));
    connect(_delete, &QPushButton::clicked, this, &DeleteAccountScreen::deleteAccount);
    row->addWidget(_keep, 1);
    row->addWidget(_delete, 1);
    children << buttons;

    placeLayout(new AccountLayout({l10n->appDeleteAccount(), std::nullopt, std::nullopt, 2}, children));
}

void DeleteAccountScreen::setBusy(bool busy)
{
    AccountPage::setBusy(busy);
    // Keeps the page from being closed by this button while the deletion is running.
    _keep->setEnabled(!busy);
    showBusyOn(_delete, busy, true, catalogueOf(this)->acctDeleteForever());
}

void DeleteAccountScreen::deleteAccount()
{
    // The busy test comes first, so a second press or submit neither sends another request nor
    // validates the form again.
    if (_busy || !_auth || !_password->validate()) {
        return;
    }
    setMessage(std::nullopt, true);
    setBusy(true);
    // A QCoro task starts at once and goes on after its task object is dropped, so leaving this
    // method does not cancel the request.
    [[maybe_unused]] auto running = runDelete(this, _auth, _password->text());
}

QCoro::Task<void> DeleteAccountScreen::runDelete(QPointer<DeleteAccountScreen> self, QPointer<AuthService> auth,
                                                 QString password)
{
    std::exception_ptr error;
    try {
        {
            // The service was checked in deleteAccount(), and nothing suspends between that check
            // and this call. The password is the coroutine's own copy, so it outlives the page's
            // field.
            auto awaited1 = auth->deleteAccount(password);
            co_await std::move(awaited1);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The wait may have outlived the page; no member is touched before this test.
    if (!self) {
        co_return;
    }
    // Success is tested first because answeredByBackend() needs a real exception. A failure with
    // status 401 wipes the password, while one with status 0 leaves it for another try.
    if (!error || answeredByBackend(error)) {
        self->_password->clear();
    }
    self->finishRequest(error, catalogueOf(self)->acctDeleteDeleted());
}

} // namespace orvel
