// Walking and pruning parsed package XML without recursion: a part of a
// hostile package may nest elements hundreds of thousands deep, far deeper
// than a thread's stack holds frames, and pugixml itself frees a removed
// subtree recursively.
#pragma once

#include <pugixml.hpp>

namespace orvel::engine {

// Calls visit with root and every node below it, in document order, going
// below a node only where enter(node) holds. visit may change a node's name,
// attributes or text, but adds or removes no node.
template <typename Visit, typename Enter>
void forEachNodeEntering(pugi::xml_node root, Visit visit, Enter enter)
{
    for (pugi::xml_node n = root; n;) {
        visit(n);
        if (n.first_child() && enter(n)) {
            n = n.first_child();
            continue;
        }
        while (n != root && !n.next_sibling())
            n = n.parent();
        if (n == root)
            return;
        n = n.next_sibling();
    }
}

// Calls visit with root and every node below it, in document order. visit
// may change a node's name, attributes or text, but adds or removes no node.
template <typename Visit>
void forEachNode(pugi::xml_node root, Visit visit)
{
    forEachNodeEntering(root, visit, [](const pugi::xml_node&) { return true; });
}

// Removes node with everything below it, leaves first.
void removeNode(pugi::xml_node node);

} // namespace orvel::engine
