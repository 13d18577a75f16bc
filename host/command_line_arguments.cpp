/*
 * Gives the arguments after the program name; an empty list stays empty.
 */
#include "command_line_arguments.h"

namespace orvel::host {

QStringList commandLineArguments(const QStringList& programAndArguments)
{
    if (programAndArguments.isEmpty()) {
        return {};
    }
    return programAndArguments.mid(1);
}

} // namespace orvel::host
