/*
 * Creates the single LibraryNavigation on the first call to current() and returns that same object
 * afterwards.
 */
#include "ui/library/library_navigation.h"

namespace orvel {

LibraryNavigation& LibraryNavigation::current()
{
    static LibraryNavigation navigation;
    return navigation;
}

} // namespace orvel
