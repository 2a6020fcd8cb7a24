#include "framework/tq/port/ValuePort64.h"

namespace tq {

ValuePort64::ValuePort64() {
    addBehaviour("setValue", &setValue);
    setValue.bindDefaultFunction(this, &ignoreValue);
}

ValuePort64::~ValuePort64() = default;

}  // namespace tq
