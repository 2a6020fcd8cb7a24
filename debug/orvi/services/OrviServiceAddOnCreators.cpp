#include "debug/orvi/services/OrviServiceAddOnCreators.h"

#include "debug/orvi/services/OrviInstanceEvent.h"
#include "debug/orvi/services/OrviInstanceMemory.h"
#include "debug/orvi/services/OrviInstanceResource.h"
#include "debug/orvi/services/OrviInstanceTable.h"

namespace orvi {
namespace r0master {

namespace {
template <class T>
OrviInstanceAddOn* create(OrviInstanceServices& services) {
    return new T(services.instance());
}
}  // namespace

void installOrviServiceAddOnCreators() {
    OrviInstanceServices::setAddOnCreator(OrviInstanceEvent::kServicesSlot,
                                          &create<OrviInstanceEvent>);
    OrviInstanceServices::setAddOnCreator(OrviInstanceMemory::kServicesSlot,
                                          &create<OrviInstanceMemory>);
    OrviInstanceServices::setAddOnCreator(OrviInstanceResource::kServicesSlot,
                                          &create<OrviInstanceResource>);
    OrviInstanceServices::setAddOnCreator(OrviInstanceTable::kServicesSlot,
                                          &create<OrviInstanceTable>);
}

}  // namespace r0master
}  // namespace orvi
