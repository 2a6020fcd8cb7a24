// Loading a real shared library, symbol lookup, and reaching the global Orvi connection.
#include <gtest/gtest.h>

#include "framework/tq/plugin/OrviPluginHelpers.h"
#include "framework/tq/plugin/OrviSharedLibrary.h"
#include "protocol/orvi/OrviErrorException.h"

using namespace orvi::r0master;

TEST(OrviSharedLibrary, LoadsAndFindsSymbols) {
    OrviSharedLibrary library(QN_ORVI_TEST_PLUGIN);
    EXPECT_TRUE(library.isLoaded());
    auto answer = reinterpret_cast<int (*)()>(library.getSymbol("orviTestPluginAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    try {
        library.getSymbol("noSuchSymbol");
        FAIL();
    } catch (const OrviInternalError& e) {
        EXPECT_EQ(e.code, E_internal_error);
        EXPECT_EQ(e.getMessage().rfind("Failed to find symbol \"noSuchSymbol\": ", 0), 0u)
            << e.getMessage();
        EXPECT_GT(e.getMessage().size(),
                  std::string("Failed to find symbol \"noSuchSymbol\": ").size());
    }
}

TEST(OrviSharedLibrary, MissingLibraryThrowsLoadError) {
    try {
        OrviSharedLibrary library("/nonexistent/dir/plugin.so");
        FAIL();
    } catch (const OrviErrorExceptionString& e) {
        EXPECT_EQ(e.code, E_error_loading_dso);
        EXPECT_EQ(e.getMessage(), "Failed to open DSO \"/nonexistent/dir/plugin.so\"");
        EXPECT_EQ(e.getData(), "");
        EXPECT_STREQ(e.getClassName(), "OrviErrorExceptionString");
    }
}

namespace {
class FakeOrviInterface : public tq::CAOrviInterface {
  public:
    // Only the pointer travels; the connection itself is never touched here.
    int connectionObject = 0;
    OrviConnectionInterface* connection =
        reinterpret_cast<OrviConnectionInterface*>(&connectionObject);
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    OrviConnectionInterface* getGlobalOrviInterface() override { return connection; }
};

class FakeSimulation : public ksnapi::CAInterface {
  public:
    explicit FakeSimulation(CAInterface* answer) : answer_(answer) {}
    CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                 ksnapi::if_rev_t*) override {
        asked = name;
        return answer_;
    }
    std::string asked;

  private:
    CAInterface* answer_;
};
}  // namespace

TEST(OrviSharedLibrary, GlobalOrviInterfaceThroughTheSimulation) {
    EXPECT_EQ(tq::getGlobalOrviInterface(nullptr), nullptr);
    FakeSimulation none(nullptr);
    EXPECT_EQ(tq::getGlobalOrviInterface(&none), nullptr);
    EXPECT_EQ(none.asked, "tq.CAOrviInterface");
    FakeOrviInterface orviInterface;
    FakeSimulation sim(&orviInterface);
    EXPECT_EQ(tq::getGlobalOrviInterface(&sim), orviInterface.connection);
}
