/*
 * Holds an instance's add-ons in an array indexed by slot and fills a slot on first request from a
 * process-wide table of creators. The constructor asks for the event add-on before others, so that
 * the instance can publish on it. The table is atomic, but the slots have no lock of their own.
 */
#include "protocol/orvi/OrviInstanceServices.h"

#include <atomic>

#include "protocol/orvi/OrviEventPublishing.h"
#include "protocol/orvi/OrviInstance.h"

namespace orvi {
namespace r0master {

namespace {
std::atomic<OrviInstanceServices::Creator> gCreators[OrviInstanceServices::kSlotCount];
}

OrviInstanceServices::Creator OrviInstanceServices::setAddOnCreator(Slot slot, Creator creator) {
    return gCreators[slot].exchange(creator);
}

OrviInstanceServices::Creator OrviInstanceServices::getAddOnCreator(Slot slot) {
    return gCreators[slot].load();
}

OrviInstanceServices::OrviInstanceServices(OrviInstance& instance) : instance_(&instance) {
    if (OrviEventAddOnInterface* events = eventAddOn()) instance.setEventHandler(*events);
}

OrviInstanceServices::~OrviInstanceServices() {
    // The condition tests i and then lowers it, so with 13 slots the body sees 12 down to 0. An
    // add-on being destroyed can still reach those in lower slots.
    for (unsigned i = kSlotCount; i-- > 0;) slots_[i].reset();
}

OrviInstanceAddOn* OrviInstanceServices::getAddOn(Slot slot) {
    if (!slots_[slot]) {
        Creator creator = getAddOnCreator(slot);
        if (!creator) return nullptr;
        // The breakpoint and semihosting add-ons publish through the event add-on.
        if ((slot == kBreakpoint || slot == kSemihosting) && !slots_[kEvent]) getAddOn(kEvent);
        // When the creator returns null the slot stays empty, and the next request runs the
        // creator again.
        OrviInstanceAddOn* addOn = creator(*this);
        if (!slots_[slot]) slots_[slot].reset(addOn);
    }
    return slots_[slot].get();
}

OrviInstanceAddOn* OrviInstanceServices::findAddOn(Slot slot) const { return slots_[slot].get(); }

OrviEventAddOnInterface* OrviInstanceServices::eventAddOn() {
    return dynamic_cast<OrviEventAddOnInterface*>(getAddOn(kEvent));
}

void OrviInstanceServices::setCanonicalMsnScheme(const std::string& scheme) {
    instance_->setProperty(kCanonicalMsnSchemeProperty, scheme);
}

void OrviInstanceServices::setCanonicalRnScheme(const std::string& scheme) {
    instance_->setProperty(kCanonicalRnSchemeProperty, scheme);
}

}  // namespace r0master
}  // namespace orvi
