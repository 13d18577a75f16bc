#pragma once
#include <QStringList>

namespace orvel::host {

// The program's arguments as the application receives them: every argument
// after the program name, in order. Qt has already decoded them from the
// locale's encoding; they cross to the application as QString and are UTF-8
// wherever they are turned into bytes.
QStringList commandLineArguments(const QStringList& programAndArguments);

} // namespace orvel::host
