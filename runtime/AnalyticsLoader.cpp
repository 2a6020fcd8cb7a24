#include "runtime/AnalyticsLoader.h"

#include <iostream>
#include <sstream>

#include "host/EnvironmentVariables.h"
#include "host/FilePaths.h"
#include "host/StringUtils.h"

namespace vov {

namespace {

constexpr const char* kPrefix = "ZYL Quillon Analytics: ";
// This program's own product identification.
constexpr const char* kProductTexts[4] = {"Quillon", "Quillon Virtual Platform",
                                          "KDR_TQB2_QXEv8M_QKT", "QuillonVirtualPlatform"};
constexpr const char* kMakerName = "zyl";

}  // namespace

UsageAnalytics::UsageAnalytics(const std::string& name) : name_(name), log_(256) {
    if (QNEnvironmentVariables::is_env_present("ZYL_QUILLON_ANALYTICS_LOG_ENABLE"))
        log_.addTarget(&std::cerr);
    block_.productText1 = kProductTexts[0];
    block_.productText2 = kProductTexts[1];
    block_.product.productText3 = kProductTexts[2];
    block_.product.productText4 = kProductTexts[3];
    block_.product.version = kVersion;
    block_.product.build = kBuild;
    block_.product.reserved = nullptr;
    block_.product.name = name_.c_str();
    block_.product.configFilePath = configFilePath_.c_str();
    block_.product.kind = 3;

    std::ostringstream errors;
    library_ = loadDynamicLibrary(reinterpret_cast<const void*>(&startUsageAnalytics), kLibraryName,
                                  errors);
    if (!library_) {
        std::string text = errors.str();
        for (char& c : text)
            if (c == '\n') c = ' ';
        trimSpaces(text);
        log_ << kPrefix << "Enabled but can't find " << kLibraryName << " so doing nothing."
             << std::endl;
        log_ << kPrefix << "Error message: " << text << std::endl;
        return;
    }
    defaultConfigFilePath_ = reinterpret_cast<DefaultConfigFilePathFn>(
        getProcAddress(library_, kDefaultConfigFilePathSymbol));
    createAnalytics_ =
        reinterpret_cast<CreateAnalyticsFn>(getProcAddress(library_, kCreateAnalyticsSymbol));
    worker_ = std::thread([this] { run(); });
}

UsageAnalytics::~UsageAnalytics() {
    if (worker_.joinable()) worker_.join();
    analytics_.reset();
    log_.flush();
    if (library_) unloadDynamicLibrary(library_);
}

void UsageAnalytics::run() {
    initDataValues();
    startAnalytics();
    stopAnalytics();
}

void UsageAnalytics::initDataValues() {
    log_ << kPrefix << "initDataValues()" << std::endl;
    if (defaultConfigFilePath_) {
        const char* path = defaultConfigFilePath_(block_.product.productText4, kVersion);
        configFilePath_ = path ? path : "";
        createConfigFilePath(configFilePath_);
    } else {
        configFilePath_.clear();
    }
    block_.product.configFilePath = configFilePath_.c_str();
}

void UsageAnalytics::startAnalytics() {
    log_ << kPrefix << "startAnalytics()" << std::endl;
    if (!createAnalytics_) return;
    analytics_.reset(createAnalytics_(block_.product, block_, true, log_));
    if (analytics_) analytics_->start();
}

void UsageAnalytics::stopAnalytics() {
    log_ << kPrefix << "stopAnalytics()" << std::endl;
    if (!analytics_) return;
    analytics_->stop();
    analytics_.reset();
}

// Below the last occurrence of the maker's name, the path is created from there on: the base
// is what precedes the separator before it.
void UsageAnalytics::createConfigFilePath(const std::string& path) {
    log_ << kPrefix << "createConfigFilePath()" << std::endl;
    if (isDirectory(path)) return;
    const std::string lower = toLowerCopy(path);
    std::string base, relative;
    if (lower.size() >= 3) {
        for (size_t i = lower.size() - 3 + 1; i-- > 0;) {
            if (lower.compare(i, 3, kMakerName) != 0) continue;
            base = i >= 1 ? path.substr(0, i - 1) : std::string();
            relative = path.substr(i);
            break;
        }
    }
    if (makeDirectories(base, relative).empty())
        log_ << kPrefix << "createConfigFilePath() "
             << "defaultConfigFilePath does not exist and cannot create it." << std::endl;
}

std::unique_ptr<UsageAnalytics> startUsageAnalytics(const std::string& name) {
    if (QNEnvironmentVariables::is_env_present("ZYL_DISABLE_ANALYTICS")) return nullptr;
    return std::make_unique<UsageAnalytics>(name);
}

}  // namespace vov
