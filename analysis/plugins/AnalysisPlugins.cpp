#include "analysis/plugins/AnalysisPlugins.h"

#include "analysis/plugins/CPIPerClassPlugin.h"
#include "framework/tq/plugin/BuiltinPlugins.h"

namespace analysis {

void installPlugins() { tq::cpiPerClassPluginFactory().setInstanceMaker(&CPIPerClassPlugin::make); }

}  // namespace analysis
