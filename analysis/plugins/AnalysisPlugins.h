// The analysis plug-ins' makers, installed into the framework's built-in factories.
#pragma once

namespace analysis {

// Once, before the plug-ins are loaded; calling it again changes nothing.
void installPlugins();

}  // namespace analysis
