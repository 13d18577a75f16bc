#pragma once
// Document-order walks over pugixml trees without recursion, so that a part
// nested 100,000 deep costs no stack. Shared by the ODF and XLSX readers.
#include <pugixml.hpp>

namespace orvel {

// Calls visit(element) for every element below root in document order until
// it returns false.
template <typename Visit>
void forEachXmlElement(const pugi::xml_node& root, Visit visit)
{
    pugi::xml_node node = root.first_child();
    while (node) {
        if (node.type() == pugi::node_element && !visit(node)) {
            return;
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != root && !node.next_sibling()) {
            node = node.parent();
        }
        if (!node || node == root) {
            return;
        }
        node = node.next_sibling();
    }
}

} // namespace orvel
