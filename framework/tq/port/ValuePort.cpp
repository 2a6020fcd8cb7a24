#include "framework/tq/port/ValuePort.h"

namespace tq {

ValuePort::ValuePort() {
    addBehaviour("setValue", &setValue);
    setValue.bindDefaultFunction(this, &ignoreValue);
}

ValuePort::~ValuePort() = default;

}  // namespace tq
