/*
 * Fills the add-on holder's table with one creator function per service slot, which the holder
 * runs when an instance first needs that add-on. Ten of the thirteen add-ons need only the
 * instance and share one template. The breakpoint, semihosting and register event add-ons have
 * creators of their own, because they are wired to another add-on or to the holder itself. Nothing
 * is built during installation, so the order of the registrations does not matter.
 */
#include "debug/orvi/services/OrviServiceAddOnCreators.h"

#include "debug/orvi/services/OrviCacheTables.h"
#include "debug/orvi/services/OrviInstanceBreakpoint.h"
#include "debug/orvi/services/OrviInstanceDebuggableState.h"
#include "debug/orvi/services/OrviInstanceDisassembler.h"
#include "debug/orvi/services/OrviInstanceEvent.h"
#include "debug/orvi/services/OrviInstanceImage.h"
#include "debug/orvi/services/OrviInstanceMemory.h"
#include "debug/orvi/services/OrviInstanceResource.h"
#include "debug/orvi/services/OrviInstanceSemihosting.h"
#include "debug/orvi/services/OrviInstanceStep.h"
#include "debug/orvi/services/OrviInstanceTable.h"
#include "debug/orvi/services/OrviRegisterEvents.h"

namespace orvi {
namespace r0master {

namespace {
// T must derive from OrviInstanceAddOn and have a constructor that accepts services.instance();
// each instantiation then has the one signature that setAddOnCreator takes.
template <class T>
OrviInstanceAddOn* create(OrviInstanceServices& services) {
    // The bare pointer goes to the caller; nothing here keeps or deletes it.
    return new T(services.instance());
}

// The holder has made the event add-on before these two.
OrviInstanceAddOn* createBreakpoint(OrviInstanceServices& services) {
    auto* addOn = new OrviInstanceBreakpoint(services.instance());
    if (OrviInstanceEvent* events = services.find<OrviInstanceEvent>())
        addOn->setEventHandler(*events);
    // Register breakpoints are the register event records'; they pass on the others.
    if (OrviRegisterEvents* records = services.get<OrviRegisterEvents>()) {
        // Set and delete are bound as a pair to the same object, so a breakpoint the records took
        // on set also reaches them on delete. The delegates call through this pointer, so the
        // register event add-on has to be alive whenever they run.
        addOn->setBreakpointSetDelegate(
            BreakpointSetDelegate::bind<OrviRegisterEvents,
                                        &OrviRegisterEvents::setRegisterBreakpoint>(records));
        addOn->setBreakpointDeleteDelegate(
            BreakpointDeleteDelegate::bind<OrviRegisterEvents,
                                           &OrviRegisterEvents::deleteRegisterBreakpoint>(records));
    }
    return addOn;
}

// Gets the holder rather than the instance, which the template cannot pass.
OrviInstanceAddOn* createRegisterEvents(OrviInstanceServices& services) {
    return new OrviRegisterEvents(services);
}

OrviInstanceAddOn* createSemihosting(OrviInstanceServices& services) {
    return new OrviInstanceSemihosting(services.instance(), services.find<OrviInstanceEvent>());
}
}  // namespace

void installOrviServiceAddOnCreators() {
    // Only stores the function's address; the tables are installed when that pointer is called.
    cache::debug_tables_installer = &installCacheDebugTables;
    // The slot constant and the created type have to belong together, as the creator is filed
    // under the slot.
    OrviInstanceServices::setAddOnCreator(OrviInstanceEvent::kServicesSlot,
                                          &create<OrviInstanceEvent>);
    OrviInstanceServices::setAddOnCreator(OrviInstanceMemory::kServicesSlot,
                                          &create<OrviInstanceMemory>);
    OrviInstanceServices::setAddOnCreator(OrviInstanceResource::kServicesSlot,
                                          &create<OrviInstanceResource>);
    OrviInstanceServices::setAddOnCreator(OrviInstanceTable::kServicesSlot,
                                          &create<OrviInstanceTable>);
    OrviInstanceServices::setAddOnCreator(OrviInstanceBreakpoint::kServicesSlot, &createBreakpoint);
    OrviInstanceServices::setAddOnCreator(OrviInstanceSemihosting::kServicesSlot,
                                          &createSemihosting);
    OrviInstanceServices::setAddOnCreator(OrviInstanceImage::kServicesSlot,
                                          &create<OrviInstanceImage>);
    OrviInstanceServices::setAddOnCreator(OrviInstanceImage_Callback::kServicesSlot,
                                          &create<OrviInstanceImage_Callback>);
    OrviInstanceServices::setAddOnCreator(OrviInstanceStep::kServicesSlot,
                                          &create<OrviInstanceStep>);
    OrviInstanceServices::setAddOnCreator(OrviInstancePerInstanceExecution::kServicesSlot,
                                          &create<OrviInstancePerInstanceExecution>);
    OrviInstanceServices::setAddOnCreator(OrviInstanceDisassembler::kServicesSlot,
                                          &create<OrviInstanceDisassembler>);
    OrviInstanceServices::setAddOnCreator(OrviInstanceDebuggableState::kServicesSlot,
                                          &create<OrviInstanceDebuggableState>);
    OrviInstanceServices::setAddOnCreator(OrviRegisterEvents::kServicesSlot, &createRegisterEvents);
}

}  // namespace r0master
}  // namespace orvi
