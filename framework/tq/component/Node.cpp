/*
 * Demangles type names and builds dotted paths by recursing up the parents, so the parent chain
 * must end at a root.
 */
#include "framework/tq/component/Node.h"

#include <cxxabi.h>

#include <cstdlib>

namespace tq {

std::string typeNameOf(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status != 0 || !readable) return type.name();
    std::string result(readable);
    // __cxa_demangle allocates with malloc, so free() must release it, after the copy.
    std::free(readable);
    return result;
}

std::string Node::getHierarchicalName() const {
    const Node* parent = getParent();
    if (!parent) return getName();
    return parent->getHierarchicalName() + "." + getName();
}

}  // namespace tq
