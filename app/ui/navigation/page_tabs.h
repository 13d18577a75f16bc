#pragma once
// The tabs a workspace keeps beside its navigators: each tab is a stack of
// pages of its own (a Navigator), shown one at a time. A navigator that
// belongs to such a workspace answers it through Navigator::tabs(), so the
// way into a tool or a document can give it a tab instead of pushing it over
// what is shown. A key names what a tab holds (a tool with its files, a
// document), so asking for the same again goes to that tab. Main thread only.
#include <QString>

namespace orvel {

class Navigator;
class Route;

class PageTabs {
public:
    virtual ~PageTabs() = default;

    // Shows the tab opened under key and answers its first page; none when
    // no open tab has that key.
    virtual Route* showTabWithKey(const QString& key) = 0;
    // Opens a new tab whose stack starts with page, shows it and answers its
    // navigator (which owns page from then on). opener is the navigator it
    // was asked from: closing the new tab shows that one again.
    virtual Navigator* openTab(Route* page, const QString& key, Navigator* opener) = 0;
    // A route marked handed over lies on any of the tabs.
    virtual bool anyHandedOver() const = 0;
};

} // namespace orvel
