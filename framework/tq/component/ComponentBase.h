// The abstract component: a node of the component tree whose ports are found by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/tq/component/Node.h"

namespace tq {

class Port;

class MTDomainBase {};

class ComponentBase : public Node, public MTDomainBase {
  public:
    // Index forms look up "name[index]", the index in unsigned decimal as publication writes it.
    virtual Port* findPort(const std::string& name, uint32_t index) = 0;
    virtual Port* findPort(const std::string& name) = 0;

    // Every component is allocated here and freed through its virtual destructor.
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void operator delete(void* memory) noexcept;
    static void operator delete[](void* memory) noexcept;

    // Optional hook told of each component allocation (size); nothing installs one.
    using AllocationHook = void (*)(std::size_t size);
    static void setAllocationHook(AllocationHook hook);
};

// "name[index]", the form under which indexed ports are published and found.
std::string indexedPortName(const std::string& name, uint32_t index);

}  // namespace tq
