// Stands in for the engine's Orvi instance: answers the plug-in calls from a scripted table of
// factory instances and records every call.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/tq/plugin/OrviPluginCalls.h"
#include "protocol/orvi/OrviErrorException.h"

namespace plugintest {

// Answers each plug-in call from the public fields, which a test fills in beforehand, and appends
// one text line per call to a shared log. Loading looks a path up and hands out factory ids; the
// other three calls take such an id and search the whole table for it, so an id is answered
// whether or not its plug-in was loaded first. Failures come as exceptions, or as an unsuccessful
// result from an instantiation.
class OrviPluginCallsDouble : public tq::OrviPluginCalls {
  public:
    struct Factory {
        uint64_t id;
        bool supportsInstantiate;
        std::vector<orvi::r0master::ResourceInfo> parameters;
        // False makes the instantiation report failure in its result while the call itself still
        // returns E_ok.
        bool instantiateSucceeds = true;
    };

    std::map<std::string, std::vector<Factory>> plugins;  // by the path plugin_load must get
    std::string throwOnLoad;                              // plugin_load of this path throws
    bool throwOnInstantiate = false;
    // In call order; a call is logged before it can throw, so failed calls appear too.
    std::vector<std::string> calls;

    orvi::r0master::OrviErrorCode plugin_load(
        const std::string& path, std::vector<tq::OrviPluginInstanceInfo>& instances) override {
        calls.push_back("plugin_load " + path);
        if (path == throwOnLoad)
            throw orvi::r0master::OrviErrorExceptionString(orvi::r0master::E_error_loading_dso,
                                                           "Error loading plugin", "");
        auto found = plugins.find(path);
        if (found == plugins.end())
            throw orvi::r0master::OrviErrorExceptionString(orvi::r0master::E_error_loading_dso,
                                                           "Error loading plugin", "");
        // Appends without clearing, so entries the caller already holds stay. Every factory gets
        // the same name; only the id tells them apart.
        for (const Factory& f : found->second) instances.push_back({f.id, "factory"});
        return orvi::r0master::E_ok;
    }
    orvi::r0master::OrviErrorCode instance_checkFunctionSupport(
        uint64_t target, const std::vector<tq::OrviFunctionSupportRequest>& functions,
        bool& supported) override {
        // Only the first requested function is logged, and at() throws on an empty list.
        calls.push_back("check " + std::to_string(target) + " " + functions.at(0).name);
        supported = find(target).supportsInstantiate;
        return orvi::r0master::E_ok;
    }
    orvi::r0master::OrviErrorCode plugin_getInstantiationParameterInfo(
        uint64_t target, std::vector<orvi::r0master::ResourceInfo>& parameters) override {
        calls.push_back("params " + std::to_string(target));
        parameters = find(target).parameters;
        return orvi::r0master::E_ok;
    }
    orvi::r0master::OrviErrorCode plugin_instantiate(
        uint64_t target, const std::string& instName,
        const std::vector<orvi::r0master::InstantiationParameterValue>& values,
        orvi::r0master::InstantiationResult& result) override {
        // Id 7, name "top" and a value n of unsigned 5 give "instantiate 7 top n=u5".
        std::string line = "instantiate " + std::to_string(target) + " " + instName;
        for (const auto& v : values) line += " " + v.name + "=" + render(v.value);
        calls.push_back(line);
        if (throwOnInstantiate)
            throw orvi::r0master::OrviErrorExceptionString(orvi::r0master::E_unknown_instance_id,
                                                           "no such instance", "");
        result.success = find(target).instantiateSucceeds;
        return orvi::r0master::E_ok;
    }

    // The prefix or quotes keep the type visible in the log: unsigned 5 is "u5", signed 5 is "s5"
    // and the string 5 is "'5'".
    static std::string render(const orvi::r0master::OrviValue& value) {
        using V = orvi::r0master::OrviValue;
        switch (value.getType()) {
            case V::NumberU64:
                return "u" + std::to_string(value.toU64());
            case V::NumberS64:
                return "s" + std::to_string(value.toS64());
            case V::String:
                return "'" + value.toString() + "'";
            case V::Null:
                return "null";
            case V::Array: {
                std::vector<uint64_t> words;
                value.getU64Array(words);
                std::string text = "[";
                // The comma goes before every element but the first: 1 and 2 give "[1,2]", no
                // elements "[]".
                for (size_t i = 0; i < words.size(); ++i)
                    text += (i ? "," : "") + std::to_string(words[i]);
                return text + "]";
            }
            default:
                return "?";
        }
    }

  private:
    // The reference points into the table, so it holds only while that plug-in's list is
    // unchanged. If an id occurs twice, the first in path order wins.
    const Factory& find(uint64_t id) {
        for (const auto& plugin : plugins)
            for (const Factory& f : plugin.second)
                if (f.id == id) return f;
        throw orvi::r0master::OrviErrorExceptionString(orvi::r0master::E_unknown_instance_id,
                                                       "unknown instance", "");
    }
};

}  // namespace plugintest
