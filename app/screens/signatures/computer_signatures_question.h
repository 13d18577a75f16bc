#pragma once
// The question an account is asked once about the signatures and initials
// saved on this computer while nobody was signed in: shown beside its own,
// or not. Every screen that lists the vault for a signed-in account asks it
// before its first list (the vault screen and Sign PDF's panel), so the
// computer's items never join an account's without it.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace orvel {

// Asks when the vault offers the computer's items, and keeps the answer; a
// click outside answers nothing (the next list asks again). Ends once the
// list may be read.
QCoro::Task<void> askAboutComputerSignatures(QPointer<QWidget> context);

} // namespace orvel
