// A usage-analytics library of our own, loaded by the analytics loader in the tests: it
// reports each call on the log stream it is given.
#include <cstdlib>
#include <string>

#include "runtime/AnalyticsLoader.h"

namespace analytics {

namespace {
class TestAnalytics : public Analytics {
  public:
    TestAnalytics(ProductInformation& product, std::ostream& log) : product_(product), log_(log) {}
    ~TestAnalytics() override { log_ << "test analytics: destroyed" << std::endl; }
    void start() override {
        log_ << "test analytics: start name=" << product_.name << " version=" << product_.version
             << " build=" << product_.build << " config=" << product_.configFilePath
             << " kind=" << product_.kind << std::endl;
    }
    void stop() override { log_ << "test analytics: stop" << std::endl; }

  private:
    ProductInformation& product_;
    std::ostream& log_;
};
}  // namespace

const char* defaultConfigFilePath(const char*, const char*) {
    const char* path = std::getenv("QN_TEST_ANALYTICS_CONFIG");
    return path ? path : "";
}

Analytics* createAnalytics(ProductInformation& product, Configuration& configuration, bool,
                           std::ostream& log) {
    log << "test analytics: created product=" << configuration.productText1 << std::endl;
    return new TestAnalytics(product, log);
}

}  // namespace analytics
