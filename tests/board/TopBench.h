// The real top made by its factory in a context of its own, and a transaction generator on
// one of a processor's bus masters.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "framework/pv/master/BusMaster.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "platform/board/KDR_TQB2_QXEv8M_QKT.h"
#include "tests/clocks/ClockBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace topbench {

using Params = std::map<std::string, std::string>;

struct Top {
    // The attribution unit's bus bridge keeps records per context: a context of the top's own,
    // dropped after it.
    explicit Top(const Params& given = {}) {
        tq::Params bag;
        for (const auto& [key, value] : given) bag[key] = value;
        tq::ComponentFactory* factory = KDR_TQB2_QXEv8M_QKT_GetFactory();
        testing::internal::CaptureStdout();
        made.reset(dynamic_cast<Component__KDR_TQB2_QXEv8M_QKT*>(
            factory->instantiate("KDR_TQB2_QXEv8M_QKT", &context, bag)));
        said = testing::internal::GetCapturedStdout();
        factory->release();
    }
    ~Top() {
        made.reset();
        tq::details::SimulationSingletonRegistry::dropRegistry(&context);
    }
    tq::ComponentBase* child(const std::string& name) const {
        for (tq::ComponentBase* c : made->getChildren())
            if (c->getName() == name) return c;
        ADD_FAILURE() << "no child " << name;
        return nullptr;
    }
    GeneratedComponent& generated(const std::string& name) const {
        return dynamic_cast<GeneratedComponent&>(*child(name));
    }
    std::string text(const std::string& childName, const std::string& name) const {
        GeneratedComponent& g = generated(childName);
        std::string value;
        EXPECT_EQ(g.parameter_read_string_func(g.parameterIdFromName(name), value),
                  ksnapi::SKIV_STATUS_OK);
        return value;
    }
    clocktest::Simulation context;
    std::unique_ptr<Component__KDR_TQB2_QXEv8M_QKT> made;
    std::string said;  // while it was made
};

// A transaction generator on one of a processor's bus masters, made through the master's
// control port as the processor makes its own.
struct MasterOf {
    MasterOf(tq::ComponentBase* cpu, const std::string& master) {
        auto* c = dynamic_cast<tq::Component*>(cpu);
        if (!c) return;
        for (tq::ComponentBase* child : c->getChildren())
            if (child->getName() == master) {
                if (tq::Port* p = child->findPort("control")) control.connectTo(p);
            }
        if (!control.createTransactionGenerator.isUnbound())
            generator = control.createTransactionGenerator();
    }
    pv::TransactionMasterControl control;
    pv::TransactionGenerator* generator = nullptr;
};

}  // namespace topbench
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
