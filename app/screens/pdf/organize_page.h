#pragma once
// One row of the organize screen: which page of the opened PDF it shows, the
// clockwise turn it gets on saving, whether it is selected, and the identity
// the list follows it by.
#include <QtGlobal>

namespace orvel {

struct OrganizePage {
    // 0-based index of the page in the opened PDF.
    int source = 0;
    // Clockwise degrees: 0, 90, 180 or 270.
    int rotation = 0;
    bool selected = false;
    quint64 key = nextKey();

    static OrganizePage of(int source) { return OrganizePage{source, 0, false, nextKey()}; }
    // Same page and turn, unselected, with a key of its own.
    OrganizePage copy() const { return OrganizePage{source, rotation, false, nextKey()}; }

    static quint64 nextKey()
    {
        static quint64 last = 0;
        return ++last;
    }
};

} // namespace orvel
