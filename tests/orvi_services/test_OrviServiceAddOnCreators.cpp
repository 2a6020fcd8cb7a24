// The add-on holder makes every service add-on on a real instance: each registers its
// functions with the instance's decoder, and the breakpoint and semihosting add-ons publish
// their sources on the instance's event add-on.
#include <gtest/gtest.h>

#include "debug/orvi/services/OrviInstanceBreakpoint.h"
#include "debug/orvi/services/OrviInstanceDebuggableState.h"
#include "debug/orvi/services/OrviInstanceDisassembler.h"
#include "debug/orvi/services/OrviInstanceEvent.h"
#include "debug/orvi/services/OrviInstanceImage.h"
#include "debug/orvi/services/OrviInstanceSemihosting.h"
#include "debug/orvi/services/OrviInstanceStep.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"

using namespace orvi::r0master;

namespace {

TEST(ServiceAddOnCreators, EveryAddOnIsMadeOnFirstUse) {
    // The creators have to be in place before the first get(), which uses them to make the
    // add-ons.
    installOrviServiceAddOnCreators();
    // The instance gets no connection, so making the add-ons must not depend on one. Its id and
    // name are set by hand on the next line instead of coming from a registration.
    OrviInstance instance(nullptr, "", 0);
    instance.setInstanceInfoDirectly(5, "component.cpu");
    OrviInstanceServices& services = instance.getServices();

    OrviInstanceBreakpoint* breakpoints = services.get<OrviInstanceBreakpoint>();
    ASSERT_NE(breakpoints, nullptr);
    // A second get() returns the same object, so pointers to an add-on stay usable across calls.
    EXPECT_EQ(services.get<OrviInstanceBreakpoint>(), breakpoints);
    // Nothing here has asked for the event add-on, so finding it shows that making the breakpoint
    // add-on brought it along.
    OrviInstanceEvent* events = services.find<OrviInstanceEvent>();
    ASSERT_NE(events, nullptr);
    EXPECT_NE(events->findEventSource("ORVI_BREAKPOINT_HIT"), nullptr);

    ASSERT_NE(services.get<OrviInstanceSemihosting>(), nullptr);
    // The events pointer obtained earlier already sees the new source, so both add-ons publish on
    // one shared event add-on.
    EXPECT_NE(events->findEventSource("ORVI_SEMIHOSTING_OUTPUT"), nullptr);

    EXPECT_NE(services.get<OrviInstanceImage>(), nullptr);
    EXPECT_NE(services.get<OrviInstanceImage_Callback>(), nullptr);
    EXPECT_NE(services.get<OrviInstanceStep>(), nullptr);
    EXPECT_NE(services.get<OrviInstancePerInstanceExecution>(), nullptr);
    EXPECT_NE(services.get<OrviInstanceDisassembler>(), nullptr);
    EXPECT_NE(services.get<OrviInstanceDebuggableState>(), nullptr);
}

}  // namespace
