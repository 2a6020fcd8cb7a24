// The statistics resources of the bus bridges' Orvi instances ("Statistics": the counters and
// "tick_period_ms"), defined by the Orvi services for the bus framework below them.
#pragma once

namespace orvi {
namespace r0master {

// From now on every new bus bridge's instance gets its statistics resources.
void installBusBridgeStatisticsResources();

}  // namespace r0master
}  // namespace orvi
