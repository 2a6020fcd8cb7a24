// What the exception model and the system control space's registers share: the exception
// numbers, the fault status bits, and where the registers are.
#pragma once

#include <cstdint>

namespace coremodel::exc {

// Exception numbers.
constexpr unsigned kReset = 1, kNmi = 2, kHardFault = 3, kMemManage = 4, kBusFault = 5,
                   kUsageFault = 6, kSecureFault = 7, kSvCall = 11, kPendSv = 14, kSysTick = 15,
                   kFirstIrq = 16;

// The exceptions with an instance per security state: MemManage, UsageFault, SVCall, PendSV
// and SysTick.
constexpr bool bankedException(unsigned n) { return n < 16 && (0xC850u >> n & 1); }

// CFSR bits of faults on stacking and unstacking.
constexpr uint32_t kStkErr = 1u << 12, kUnstkErr = 1u << 11, kStkOf = 1u << 20, kInvPc = 1u << 18;
constexpr uint32_t kInvis = 1u << 1, kAuviol = 1u << 3;  // SFSR: integrity signature, AUVIOL
constexpr uint32_t kHfsrForced = 1u << 30, kHfsrVectTbl = 1u << 1;

constexpr uint32_t kScsBase = 0xE000E000u;
constexpr uint32_t kCpuid = 0x000F0010u;  // implementer 0 (ours), architecture 0xF, part 1
constexpr uint32_t kAircrVectKeyStat = 0xFA050000u;  // what AIRCR reads in its key's place
constexpr uint32_t kCcrReset = 0x201u;  // STKALIGN (which no write clears), NONBASETHRDENA

constexpr uint32_t kLockupPC = 0xEFFFFFFEu;

constexpr unsigned kSauRegions = 8;  // as ThumbSecurity.cpp's SAU has

// The MPU's registers (MPU_TYPE to MPU_MAIR1): they change what accesses may reach, never what
// is pending or due.
constexpr bool mpuRegister(uint32_t offset) { return offset - 0xD90u < 0xDC8u - 0xD90u; }

}  // namespace coremodel::exc
