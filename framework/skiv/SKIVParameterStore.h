// The read-only parameter store of components that keep no parameter values of their own:
// built once from the instance's settings, it answers reads and refuses every write.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/skiv/SKIVBase.h"

namespace tq {

class SKIVBase::ParameterStore {
  public:
    // A boolean or integer setting that is not a number keeps the definition's default.
    ParameterStore(const ksnapi::SKIVParameterInfo_t* infos, uint32_t count,
                   const Params& settings);
    // One handler per definition, bound to this store.
    const std::vector<ParameterHandler>& handlers() const { return handlers_; }

    static AccessFuncResult getInt(void* store, uint32_t id, int64_t* value);
    static AccessFuncResult getString(void* store, uint32_t id, std::string& value);
    static AccessFuncResult setInt(void* store, uint32_t id, int64_t* value);
    static AccessFuncResult setString(void* store, uint32_t id, std::string& value);

  private:
    std::map<uint32_t, int64_t> intValues_;
    std::map<uint32_t, std::string> stringValues_;
    std::vector<ParameterHandler> handlers_;
};

}  // namespace tq
