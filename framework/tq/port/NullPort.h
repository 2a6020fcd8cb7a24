// The one port a failed port lookup returns; it connects to nothing.
#pragma once

#include "framework/tq/port/Port.h"

namespace tq {

class NullPort : public Port {
  public:
    bool connectTo(Connectable*) override { return false; }
    bool connectToWithInterceptor(Connectable*, const InterceptorHandle&) override { return false; }
    bool isCompatibleWith(Connectable*) override { return false; }
    bool isNullPort() const override { return true; }

    // Held process-wide in the process singleton registry under its type name, so that every
    // module of the process returns the same port.
    static NullPort* instance();
};

}  // namespace tq
