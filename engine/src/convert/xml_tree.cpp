#include "convert/xml_tree.h"

namespace orvel::engine {

void removeNode(pugi::xml_node node)
{
    pugi::xml_node parent = node.parent();
    if (!parent)
        return;
    // Each removal frees a node without children, so pugixml never recurses.
    for (pugi::xml_node n = node;;) {
        while (n.first_child())
            n = n.first_child();
        if (n == node)
            break;
        pugi::xml_node up = n.parent();
        up.remove_child(n);
        n = up;
    }
    parent.remove_child(node);
}

} // namespace orvel::engine
