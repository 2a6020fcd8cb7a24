// Platform-wide parameter ids: one id per parameter name, 0x10000000 + n, the same in every
// generated component that has a parameter of that name.
#pragma once

#include <cstdint>

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace parameter_ids {

constexpr uint32_t div = 0x10000052;
constexpr uint32_t mul = 0x10000053;
constexpr uint32_t GPIO_test_enable = 0x10000069;
constexpr uint32_t size = 0x10000073;
constexpr uint32_t delay_ms = 0x10000087;

}  // namespace parameter_ids
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
