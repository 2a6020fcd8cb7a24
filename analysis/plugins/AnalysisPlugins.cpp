#include "analysis/plugins/AnalysisPlugins.h"

#include "analysis/plugins/CPIPerClassPlugin.h"
#include "analysis/plugins/DataPrefetchPlugin.h"
#include "analysis/plugins/InstPrefetchPlugin.h"
#include "framework/tq/plugin/BuiltinPlugins.h"

namespace analysis {

void installPlugins() {
    tq::cpiPerClassPluginFactory().setInstanceMaker(&CPIPerClassPlugin::make);
    InstPrefetchFactoryPlugin::setPluginMaker(&InstPrefetchPlugin::make);
    DataPrefetchFactoryPlugin::setPluginMaker(&DataPrefetchPlugin::make);
}

}  // namespace analysis
