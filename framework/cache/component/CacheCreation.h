// The last step of every cache creator: the component over the engine it assembled.
#pragma once

#include <memory>
#include <utility>

#include "framework/cache/component/CacheBase.h"

namespace cache {

// The zero-size component for a zero-size engine, else the sized one; only a sized cache hands
// out its debug interface (the location stays untouched otherwise, and may be null).
template <class Sized, class Zero, class Assembly>
std::unique_ptr<pv::cache_component> create_component(const pv::cache_component::arguments& args,
                                                      std::unique_ptr<Assembly> engine,
                                                      bool ignore_local_dvm_messages,
                                                      pv::CacheBase_SKIV** debug_interface) {
    if (engine->settings().zero_size)
        return std::make_unique<Zero>(args, std::move(engine), ignore_local_dvm_messages);
    std::unique_ptr<pv::cache_component> c =
        std::make_unique<Sized>(args, std::move(engine), ignore_local_dvm_messages);
    if (debug_interface) *debug_interface = c->debug_interface();
    return c;
}

}  // namespace cache
