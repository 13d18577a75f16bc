#pragma once
// Makes sure a signed-in account with a confirmed e-mail exists before a
// feature runs: when there is none yet, pushes a page that shows sign-in (or
// the progress while the saved session is read, or the code entry once
// signed in) until the account is ready or the user goes back. True when the
// account is ready afterwards.
#include <QCoroTask>
#include <QPointer>
#include <QString>

class QWidget;

namespace orvel {

QCoro::Task<bool> requireAccount(QPointer<QWidget> context, QString reason);

} // namespace orvel
