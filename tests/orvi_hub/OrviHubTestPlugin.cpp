// An Orvi plug-in library for the plug-in tests. Its entry point registers one channel and
// hands the host's table and the channel id to a hook the test program installs first.
#include <cstddef>
#include <cstdint>

#include "debug/orvi/OrviPlugins.h"

using orvi::impl::OrviCChannelInfo;
using orvi::impl::OrviCConnectionTable;

using Hook = void (*)(const OrviCConnectionTable* table, uint64_t channelId);

namespace {
Hook hook = nullptr;
size_t received = 0;
int32_t onMessage(void*, const uint64_t*) {
    ++received;
    return 0;
}
}  // namespace

extern "C" void orviHubTestPluginSetHook(Hook h) { hook = h; }
extern "C" size_t orviHubTestPluginReceived() { return received; }

extern "C" void orviInitPlugin(const OrviCConnectionTable* table) {
    OrviCChannelInfo info{0, &onMessage, nullptr, nullptr, nullptr};
    uint64_t channel = ~uint64_t(0);
    if (table->registerChannel(table->context, &info, &channel) != 0) return;
    if (hook) hook(table, channel);
}
