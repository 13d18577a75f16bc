#pragma once
// The question a compress tool asks before a run that may spoil the file
// (a low quality, a size below what stays legible).
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace orvel {

// Asks title and message with "Continue anyway" as the answer (shown as
// destructive when so); true only when the user went on and screen is still
// there and shown.
QCoro::Task<bool> continueAnyway(QPointer<QWidget> screen, QString title, QString message, bool destructive);

} // namespace orvel
