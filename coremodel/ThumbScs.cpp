// The state behind the system control space's registers: each value's name in the
// checkpoint, where it is kept there and its reset value. Reset and the checkpoint both walk
// this table; the registers that show the values are in ThumbSystem.cpp.
#include <stdexcept>
#include <string>

#include "coremodel/ThumbCore.h"
#include "framework/checkpoint/SerializationInterface.h"

namespace coremodel {

namespace {

template <class T>
constexpr ScsValue::Kind kindOf() {
    if constexpr (std::is_same_v<T, bool>)
        return ScsValue::Bool;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return ScsValue::U8;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return ScsValue::U32;
    else {
        static_assert(std::is_same_v<T, uint64_t>);
        return ScsValue::U64;
    }
}

template <class T>
ScsValue one(T& value) {
    return {kindOf<T>(), &value, 0};
}

template <class T, size_t N>
ScsValue all(T (&values)[N]) {
    return {kindOf<T>(), values, unsigned(N)};
}

template <class T>
void visitValue(cp::SerializationInterface& v, const char* name, T* at, unsigned count) {
    if (count == 0) {
        v.field(name, *at);
        return;
    }
    uint64_t n = count;
    v.start_array(name, &n);
    if (!v.isSaving() && n != count)
        throw std::runtime_error(std::string("core: \"") + name + "\" holds " + std::to_string(n) +
                                 " values, not " + std::to_string(count));
    for (unsigned i = 0; i < count; ++i) v.field(nullptr, at[i]);
    v.end_array(name);
}

template <class T>
void fill(T* at, unsigned count, uint64_t value) {
    for (unsigned i = 0; i < (count ? count : 1u); ++i) at[i] = T(value);
}

}  // namespace

// The values, by where the checkpoint keeps them.
#define SCS_VALUE(expression)      \
    [](ThumbCore& c, unsigned s) { \
        (void)s;                   \
        return expression;         \
    }

ScsTable<ScsState> ThumbCore::scsState() {
    using G = ScsGroup;
    static const ScsState table[] = {
        // NVIC.
        {"irq_pending", G::Core, SCS_VALUE(all(c.nvic_.pendingBits())), 0, nullptr},
        {"irq_active", G::Core, SCS_VALUE(all(c.nvic_.activeBits())), 0, nullptr},
        {"irq_enabled", G::Core, SCS_VALUE(all(c.nvic_.enabledBits())), 0, nullptr},
        {"irq_target_ns", G::Core, SCS_VALUE(all(c.nvic_.targetNsBits())), 0, nullptr},
        {"irq_priority", G::Core, SCS_VALUE(all(c.nvic_.priorities())), 0, nullptr},
        // The system control block and the system exceptions of each state.
        {"sys_pending", G::System, SCS_VALUE(one(c.scb_.pending[s])), 0, nullptr},
        {"sys_active", G::System, SCS_VALUE(one(c.scb_.active[s])), 0, nullptr},
        {"sys_priority", G::System, SCS_VALUE(all(c.scb_.priority[s])), 0, nullptr},
        {"vtor", G::System, SCS_VALUE(one(c.scb_.vtor[s])), 0,
         [](const ThumbCore& c, unsigned s) -> uint64_t {
             return s ? c.initVtorNs_ : c.initVtor_;
         }},
        {"prigroup", G::System, SCS_VALUE(one(c.scb_.prigroup[s])), 0, nullptr},
        {"scr", G::System, SCS_VALUE(one(c.scb_.scr[s])), 0, nullptr},
        {"ccr", G::System, SCS_VALUE(one(c.scb_.ccr[s])), 0x201, nullptr},
        {"shcsr", G::System, SCS_VALUE(one(c.scb_.shcsr[s])), 0, nullptr},
        {"cfsr", G::System, SCS_VALUE(one(c.scb_.cfsr[s])), 0, nullptr},
        {"mmfar", G::System, SCS_VALUE(one(c.scb_.mmfar[s])), 0, nullptr},
        // SysTick of each state; without a reference clock CLKSOURCE reads 1.
        {"csr", G::SysTick, SCS_VALUE(one(c.sysTick_.counter(s).csr)), 0,
         [](const ThumbCore& c, unsigned) -> uint64_t { return c.sysTick_.resetCsr(); }},
        {"rvr", G::SysTick, SCS_VALUE(one(c.sysTick_.counter(s).rvr)), 0, nullptr},
        {"value0", G::SysTick, SCS_VALUE(one(c.sysTick_.counter(s).value0)), 0, nullptr},
        {"tick0", G::SysTick, SCS_VALUE(one(c.sysTick_.counter(s).tick0)), 0, nullptr},
        {"deadline", G::SysTick, SCS_VALUE(one(c.sysTick_.counter(s).deadline)), kNever, nullptr},
        {"systick_deadline", G::Core, SCS_VALUE(one(c.sysTick_.nextDeadline())), kNever, nullptr},
        // Shared fault status and AIRCR's Secure bits.
        {"hfsr", G::Core, SCS_VALUE(one(c.scb_.hfsr)), 0, nullptr},
        {"bfar", G::Core, SCS_VALUE(one(c.scb_.bfar)), 0, nullptr},
        {"bfhfnmins", G::Core, SCS_VALUE(one(c.scb_.bfhfnmins)), 0, nullptr},
        {"pris", G::Core, SCS_VALUE(one(c.scb_.pris)), 0, nullptr},
        {"sysresetreqs", G::Core, SCS_VALUE(one(c.scb_.sysresetreqs)), 0, nullptr},
        {"sys_reset_requested", G::Core, SCS_VALUE(one(c.sysResetReq_)), 0, nullptr},
        // SAU and SecureFault status.
        {"sfsr", G::Core, SCS_VALUE(one(c.sfsr_)), 0, nullptr},
        {"sfar", G::Core, SCS_VALUE(one(c.sfar_)), 0, nullptr},
        {"sau_ctrl", G::Core, SCS_VALUE(one(c.sauCtrl_)), 0, nullptr},
        {"sau_rnr", G::Core, SCS_VALUE(one(c.sauRnr_)), 0, nullptr},
        {"sau_rbar", G::Core, SCS_VALUE(all(c.sauRbar_)), 0, nullptr},
        {"sau_rlar", G::Core, SCS_VALUE(all(c.sauRlar_)), 0, nullptr},
        // The floating-point system registers: no access until CPACR grants it, lazy
        // preservation on.
        {"cpacr", G::Fp, SCS_VALUE(all(c.cpacr_)), 0, nullptr},
        {"nsacr", G::Fp, SCS_VALUE(one(c.nsacr_)), 0, nullptr},
        {"fpccr", G::Fp, SCS_VALUE(all(c.fpccr_)), 0xC0000000u, nullptr},
        {"fpcar", G::Fp, SCS_VALUE(all(c.fpcar_)), 0, nullptr},
        {"fpdscr", G::Fp, SCS_VALUE(all(c.fpdscr_)), 0, nullptr},
        // The lazy context's state, shown in FPCCR (and reset with the core's other
        // floating-point state).
        {"lspact", G::Fp, SCS_VALUE(one(c.lspact_)), 0, nullptr},
        {"lazy_non_secure", G::Fp, SCS_VALUE(one(c.lazyNs_)), 0, nullptr},
        // The memory protection unit of each state.
        {"ctrl", G::Mpu, SCS_VALUE(one(c.mpu_[s].ctrl)), 0, nullptr},
        {"rnr", G::Mpu, SCS_VALUE(one(c.mpu_[s].rnr)), 0, nullptr},
        {"rbar", G::Mpu, SCS_VALUE(all(c.mpu_[s].rbar)), 0, nullptr},
        {"rlar", G::Mpu, SCS_VALUE(all(c.mpu_[s].rlar)), 0, nullptr},
        {"mair", G::Mpu, SCS_VALUE(all(c.mpu_[s].mair)), 0, nullptr},
    };
    return {table, sizeof table / sizeof table[0]};
}

#undef SCS_VALUE

namespace {
bool perState(ScsGroup group) {
    return group == ScsGroup::System || group == ScsGroup::SysTick || group == ScsGroup::Mpu;
}
}  // namespace

void ThumbCore::visitScsState(cp::SerializationInterface& v, ScsGroup group, unsigned state) {
    for (const ScsState& e : scsState()) {
        if (e.group != group) continue;
        const ScsValue value = e.value(*this, state);
        switch (value.kind) {
            case ScsValue::Bool:
                visitValue(v, e.name, static_cast<bool*>(value.at), value.count);
                break;
            case ScsValue::U8:
                visitValue(v, e.name, static_cast<uint8_t*>(value.at), value.count);
                break;
            case ScsValue::U32:
                visitValue(v, e.name, static_cast<uint32_t*>(value.at), value.count);
                break;
            case ScsValue::U64:
                visitValue(v, e.name, static_cast<uint64_t*>(value.at), value.count);
                break;
        }
    }
}

void ThumbCore::resetScsState() {
    for (const ScsState& e : scsState()) {
        for (unsigned s = 0; s < (perState(e.group) ? 2u : 1u); ++s) {
            const ScsValue value = e.value(*this, s);
            const uint64_t reset = e.resetFrom ? e.resetFrom(*this, s) : e.reset;
            switch (value.kind) {
                case ScsValue::Bool:
                    fill(static_cast<bool*>(value.at), value.count, reset);
                    break;
                case ScsValue::U8:
                    fill(static_cast<uint8_t*>(value.at), value.count, reset);
                    break;
                case ScsValue::U32:
                    fill(static_cast<uint32_t*>(value.at), value.count, reset);
                    break;
                case ScsValue::U64:
                    fill(static_cast<uint64_t*>(value.at), value.count, reset);
                    break;
            }
        }
    }
}

}  // namespace coremodel
