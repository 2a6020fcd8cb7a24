// A board made by its factory with a given parameter set, and what its children were given.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/board/KDR_TQB2.h"
#include "tests/clocks/ClockBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace boardbench {

using Params = std::map<std::string, std::string>;

class Board {
  public:
    explicit Board(const Params& given = {});
    ~Board();
    Component__KDR_TQB2& operator*() const { return *made; }
    Component__KDR_TQB2* operator->() const { return made.get(); }

    tq::ComponentBase* child(const std::string& name) const;
    GeneratedComponent& generated(const std::string& name) const;
    // A generated child's integer or boolean parameter as it keeps it, by name.
    int64_t parameter(const std::string& childName, const std::string& name) const;
    std::string text(const std::string& childName, const std::string& name) const;
    // A generated component's own parameter by name.
    static int64_t parameterOf(GeneratedComponent& g, const std::string& name);

    // One simulation with an interface registry for the whole program, as the clocks and
    // scheduler threads of the children need.
    static clocktest::Simulation& context();
    std::unique_ptr<Component__KDR_TQB2> made;
};

}  // namespace boardbench
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
