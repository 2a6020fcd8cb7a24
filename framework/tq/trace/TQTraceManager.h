// The system trace: every traced component's trace by instance path, built once over the
// engine's target map after the component tree exists.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/tq/trace/PXTTraceInterfaces.h"

namespace tq {

constexpr const char* kModelTraceInterfaceName = "ModelModelTraceInterface";
constexpr const char* kNewerTraceRevisionError =
    "Error: Newer revision '%u' of interface '%s' requested than available (%u).\n"
    "You need a newer release of the tool to work with this trace plugin.\n";
constexpr const char* kNewerToolHint =
    "You need a newer release of the tool to work with this plugin.\n";

}  // namespace tq

class TQTraceManager : public PXT::v1::SystemTraceInterface {
  public:
    using TargetMap = std::map<std::string, ksnapi::CAInterface*>;

    explicit TQTraceManager(const TargetMap& targets);
    ~TQTraceManager() override = default;
    TQTraceManager(const TQTraceManager&) = delete;
    TQTraceManager& operator=(const TQTraceManager&) = delete;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    int32_t getComponentTraceCount() override { return static_cast<int32_t>(traces_.size()); }
    const char* getComponentTracePath(int32_t index) override;
    PXT::v1::ComponentTraceInterface* findComponentTrace(const char* path) override;
    PXT::v1::ComponentTraceInterface* getComponentTrace(int32_t index) override;

    ksnapi::CAInterface* modelTrace() const { return modelTrace_; }
    ksnapi::CAInterfaceRegistryIF* registry() const { return registry_; }

  private:
    using Entry = std::map<std::string, PXT::v1::ComponentTraceInterface*>::iterator;
    Entry entryAt(int32_t index);

    ksnapi::CAInterface* modelTrace_ = nullptr;
    ksnapi::CAInterface* firstComponent_ = nullptr;
    std::map<std::string, PXT::v1::ComponentTraceInterface*> traces_;
    // The entries in name order: each index is looked up at once (an adapter asks for them all).
    std::vector<Entry> byIndex_;
    ksnapi::CAInterfaceRegistryIF* registry_ = nullptr;
};
