// Usage analytics: loads the separate analytics library from beside the program, hands it the
// product information and a configuration path, and lets it run once on a worker thread of
// its own. Nothing in the simulation waits for it; a missing library only logs.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "framework/tq/component/MessageStreams.h"
#include "host/HostPortability.h"

// What passes between the loader and the analytics library.
namespace analytics {

struct ProductInformation {
    const char* productText3;
    const char* productText4;
    const char* version;
    const char* build;
    const char* reserved;  // always null
    const char* name;
    const char* configFilePath;
    int32_t kind;
};

// The whole block; the product information is its tail.
struct Configuration {
    const char* productText1;
    const char* productText2;
    ProductInformation product;
};

class Analytics {
  public:
    virtual ~Analytics() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// The library's entry points (resolved by their decorated names).
const char* defaultConfigFilePath(const char* product, const char* version);
Analytics* createAnalytics(ProductInformation& product, Configuration& configuration, bool enabled,
                           std::ostream& log);

}  // namespace analytics

namespace vov {

class UsageAnalytics {
  public:
    static constexpr const char* kLibraryName = "zylquillonanalytics.1.0.0.so";
    static constexpr const char* kDefaultConfigFilePathSymbol =
        "_ZN9analytics21defaultConfigFilePathEPKcS1_";
    static constexpr const char* kCreateAnalyticsSymbol =
        "_ZN9analytics15createAnalyticsERNS_18ProductInformationERNS_13ConfigurationEbRSo";
    static constexpr const char* kVersion = "11.8";
    static constexpr const char* kBuild = "59";

    explicit UsageAnalytics(const std::string& name);
    ~UsageAnalytics();
    UsageAnalytics(const UsageAnalytics&) = delete;
    UsageAnalytics& operator=(const UsageAnalytics&) = delete;

    bool libraryFound() const { return library_ != nullptr; }
    // Creates the directories of a configuration path (see the .cpp); exposed for tests.
    void createConfigFilePath(const std::string& path);

  private:
    using DefaultConfigFilePathFn = const char* (*)(const char*, const char*);
    using CreateAnalyticsFn = analytics::Analytics* (*)(analytics::ProductInformation&,
                                                        analytics::Configuration&, bool,
                                                        std::ostream&);

    void run();
    void initDataValues();
    void startAnalytics();
    void stopAnalytics();

    std::string name_;
    analytics::Configuration block_{};
    std::unique_ptr<analytics::Analytics> analytics_;
    tq::teeostream log_;
    std::string configFilePath_;
    ModuleHandle library_ = nullptr;
    DefaultConfigFilePathFn defaultConfigFilePath_ = nullptr;
    CreateAnalyticsFn createAnalytics_ = nullptr;
    std::thread worker_;
};

// Null when ZYL_DISABLE_ANALYTICS is present (any value), else a new loader.
std::unique_ptr<UsageAnalytics> startUsageAnalytics(const std::string& name);

}  // namespace vov
