#include "framework/tq/component/ComponentBase.h"

#include <new>

namespace tq {

namespace {
ComponentBase::AllocationHook allocationHook = nullptr;
}

void* ComponentBase::operator new(std::size_t size) {
    if (allocationHook) allocationHook(size);
    return ::operator new(size);
}

void* ComponentBase::operator new[](std::size_t size) {
    if (allocationHook) allocationHook(size);
    return ::operator new[](size);
}

void ComponentBase::operator delete(void* memory) noexcept { ::operator delete(memory); }

void ComponentBase::operator delete[](void* memory) noexcept { ::operator delete[](memory); }

void ComponentBase::setAllocationHook(AllocationHook hook) { allocationHook = hook; }

std::string indexedPortName(const std::string& name, uint32_t index) {
    return name + "[" + std::to_string(index) + "]";
}

}  // namespace tq
