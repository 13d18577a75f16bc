/*
 * Finds a route's self-saving editor through the SavesEdits interface.
 */
#include "ui/workspace/saves_edits.h"

#include "ui/navigation/route.h"

namespace orvel {

SavesEdits* savesEditsOf(const Route* route)
{
    return routeContentAs<SavesEdits>(route);
}

} // namespace orvel
