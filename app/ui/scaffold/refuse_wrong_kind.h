#pragma once
// The check of files a user gives a tool (picked, dropped or handed over):
// when any of them is of a kind the tool does not take, a notice says so at
// once, with what to choose instead (the slot's label, "Choose a PDF"), and
// none of them is taken. Main thread only.
#include "services/library/accepts.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace orvel {

// True (and the notice shown on context) when files hold one accepts refuses.
bool refuseWrongKind(QWidget* context, const QStringList& files, const Accepts& accepts, const QString& choose);

} // namespace orvel
