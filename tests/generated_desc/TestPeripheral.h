// Components declared with the generated-component mechanism, for its tests: a register
// peripheral behind a bus slave child with one parameter of every kind, and a bare component
// with neither registers nor parameters.
#pragma once

#include <cstdint>
#include <string>

#include "framework/scaffold/GeneratedComponent.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(TestPeripheral)

class Component__TestPeripheral : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    // The same component with the word or the open access variants (same tables).
    static const ComponentDescription wordAccessDescription;
    static const ComponentDescription openAccessDescription;

    Component__TestPeripheral(const char* name, tq::SimulationContext* context,
                              const tq::Params& params,
                              const ComponentDescription& variant = description);

    // Parameters.
    bool enable = false;
    uint32_t divider = 0;
    int32_t offset = 0;
    uint64_t size = 0;
    std::string label;

    // Registers.
    uint32_t ctrl = 0;
    uint32_t status = 0;
    uint32_t data = 0;
    uint32_t id = 0;

    // Behaviour: DATA counts its reads (a read with a side effect), CTRL keeps its low byte and
    // sets STATUS bit 0 while it is non-zero; other offsets are logged.
    uint32_t readData();
    void writeCtrl(uint32_t value);
    uint32_t readUnmapped(uint32_t offset);
    void writeUnmapped(uint32_t offset, uint32_t value);

    uint32_t dataReads = 0;
    uint32_t unmappedReads = 0;
    uint32_t unmappedWrites = 0;
    uint32_t lastUnmappedOffset = 0;
};

QN_DECLARE_GENERATED_COMPONENT(TestBare)

class Component__TestBare : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__TestBare(const char* name, tq::SimulationContext* context, const tq::Params& params);
};

// A composite over one peripheral "per" that it filters: it takes "enable" over with a
// parameter of its own, fixes "label" and bounds "divider" to 2..4 (default 3).
class ParameterFilter_per_of_TestPeripheral_to_TestHolder : public GeneratedParameterFilter {
  public:
    ParameterFilter_per_of_TestPeripheral_to_TestHolder();
};

QN_DECLARE_GENERATED_COMPONENT(TestHolder)

class Component__TestHolder : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__TestHolder(const char* name, tq::SimulationContext* context,
                          const tq::Params& params);
    bool enable = false;
};

namespace test_peripheral {
constexpr uint32_t kEnableId = 0x10000083;
constexpr uint32_t kDividerId = 0x10000081;
constexpr uint32_t kOffsetId = 0x10000082;
constexpr uint32_t kSizeId = 0x10000080;
constexpr uint32_t kLabelId = 0x10000084;
constexpr uint32_t kIdValue = 0x44332211;  // bytes B0..B3 = 11 22 33 44
// The factories made for the holder's child "per", by anyone.
extern int holderChildFactoriesMade;
}  // namespace test_peripheral

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
