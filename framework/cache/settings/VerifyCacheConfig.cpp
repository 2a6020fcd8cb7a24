#include "framework/cache/settings/VerifyCacheConfig.h"

namespace pv {

namespace {

bool single_line(const CacheBusNode& n) { return n.sets() == 1 && n.ways() == 1; }

const char* on_off(bool on) { return on ? "on" : "off"; }

}  // namespace

bool VerifyCacheConfigSingleton::handle(int type, const char*) {
    if (type != BusMapSingleton::NOTIFY_DISCOVERY_FINISHED) return false;
    check_all();
    return true;
}

void VerifyCacheConfigSingleton::check_all() {
    error_ = false;
    // A copy: a report is offered to handlers, which may add or drop nodes meanwhile.
    const std::vector<BusNode*> nodes = BusMapSingleton::instance()->nodes();
    for (BusNode* node : nodes) {
        if (node->kind() != BusNode::KIND_CACHE) continue;
        const auto& upper = static_cast<const CacheBusNode&>(*node);
        // A single-line cache is passed through as interconnect: it is neither end of a pair.
        if (single_line(upper)) continue;
        for (uint32_t i = 0; i < node->downstreamCount(); ++i)
            if (const CacheBusNode* lower = find_next_cache(node->downstreamLink(i)))
                compare(upper, *lower);
    }
}

const CacheBusNode* VerifyCacheConfigSingleton::find_next_cache(const BusLink* link) {
    if (path_.count(link)) {
        std::string text = kLoopNear;
        text += link->from ? link->from->name() : std::string();
        text += " and\n";
        text += link->to ? link->to->name() : std::string();
        report_configuration_error(text);
        return nullptr;
    }
    const BusNode* n = link->to;
    if (!n) return nullptr;
    if (n->kind() == BusNode::KIND_CACHE && !single_line(static_cast<const CacheBusNode&>(*n)))
        return static_cast<const CacheBusNode*>(n);
    for (uint32_t i = 0; i < n->downstreamCount(); ++i) {
        path_.insert(link);
        const CacheBusNode* found = find_next_cache(n->downstreamLink(i));
        path_.erase(link);
        if (found) return found;
    }
    return nullptr;
}

void VerifyCacheConfigSingleton::compare(const CacheBusNode& upper, const CacheBusNode& lower) {
    if (upper.stateModelled() != lower.stateModelled())
        report_configuration_error(std::string("Cache state modelling is ") +
                                   on_off(upper.stateModelled()) + " in " + upper.name() +
                                   "\nCache state modelling is " + on_off(lower.stateModelled()) +
                                   " in " + lower.name());
    if (upper.lineBytes() != lower.lineBytes())
        report_configuration_error("Line length is " + std::to_string(upper.lineBytes()) +
                                   " bytes in " + upper.name() + "\nLine length is " +
                                   std::to_string(lower.lineBytes()) + " bytes in " + lower.name());
}

void VerifyCacheConfigSingleton::report_configuration_error(const std::string& text) {
    const std::string report = kIncompatible + text + "\n\n";
    BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_ERROR, report.c_str());
    error_ = true;
}

}  // namespace pv
