#include "debug/orvi/OrviPluginFactory.h"

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviFunctionDescriptions.h"
#include "protocol/orvi/OrviInstantiationResult.h"
#include "protocol/orvi/OrviRequestContext.h"
#include "protocol/orvi/OrviStringHelpers.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kInstNameKey("instName");
constexpr OrviU64JsonKey kParamValuesKey("paramValues");
}  // namespace

OrviPluginFactory::OrviPluginFactory(const impl::OrviCConnectionTable& table,
                                     impl::DynamicallyLoadedPluginStub& stub)
    : connection_(table),
      stub_(stub),
      instance_(&connection_, std::string(), OrviInstance::kThrowOnError) {
    const std::string name = stub_.getPluginName();
    OrviFunctionDecoder& decoder = instance_.getFunctionDecoder();
    decoder.registerFunction(this, &OrviPluginFactory::plugin_getInstantiationParameterInfo,
                             "plugin_getInstantiationParameterInfo",
                             orviFunctionDescription::plugin_getInstantiationParameterInfo,
                             kOwnerTypeName);
    const std::string description = instantiateDescription(name, defaultInstanceName());
    decoder.registerFunction(this, &OrviPluginFactory::plugin_instantiate, "plugin_instantiate",
                             description.c_str(), kOwnerTypeName);
    OrviErrorCode code = instance_.registerInstance(
        kNamePrefix + name + kNameSuffix, OrviInstance::kUniquify | OrviInstance::kThrowOnError);
    if (code != E_ok)
        throw OrviErrorExceptionCString(code, OrviInstance::kRegistrationFailedMessage);
    instance_.setProperty("componentType", std::string(kComponentType));
}

std::string OrviPluginFactory::defaultInstanceName() const {
    std::string name = stub_.getDefaultInstanceName();
    return name.empty() ? stub_.getPluginName() : name;
}

std::string OrviPluginFactory::instantiateDescription(const std::string& pluginName,
                                                      const std::string& defaultName) {
    return "{descr:'Instantiate an instance of the " + pluginName +
           " plugin',args:{  instName:{type:'String', descr:'Used to construct the instance name "
           "for the "
           "new instance. Instance name will be \"" +
           std::string(kInstanceNamePrefix) + "<instName>\"',defval:'" + defaultName +
           "', optional:true},  paramValues:{type:'Array', descr:'Instantiation parameter "
           "values'}},retval:{type:'InstantiationResult', descr:'Indicates success of and "
           "errors/warnings "
           "that occurred during plugin instantiation.'}}";
}

std::vector<ResourceInfo> OrviPluginFactory::parameterInfo(
    const std::vector<OrviParameterDefinition>& definitions) {
    std::vector<ResourceInfo> out;
    for (const OrviParameterDefinition& d : definitions) {
        ResourceInfo info;
        info.name = d.name;
        info.cname = makeCIdentifier(d.name);
        info.bitWidth = d.bitWidth;
        info.type = d.type;
        info.isParameter = true;
        info.parameterInfo.defaultData = d.defaultValue;
        info.parameterInfo.defaultString = d.defaultString;
        info.parameterInfo.min = d.min;
        info.parameterInfo.max = d.max;
        out.push_back(info);
    }
    return out;
}

void OrviPluginFactory::plugin_getInstantiationParameterInfo(OrviRequestContext& context) {
    writeU64Json(context.beginResult(), parameterInfo(stub_.getParameterDefinitions()));
    instance_.sendMessage(context.finishResponse().data());
}

void OrviPluginFactory::plugin_instantiate(OrviRequestContext& context) {
    std::string name;
    int nameSource = OrviInstantiationState::kNamedByRequest;
    if (!context.getOptionalArgString(kInstNameKey, name) || name.empty()) {
        name = defaultInstanceName();
        nameSource = OrviInstantiationState::kDefaultName;
    }
    std::vector<std::pair<std::string, OrviValue>> given;
    {
        OrviU64JsonArrayReader values = context.getArgArray(kParamValuesKey);
        while (values.nextElement()) {
            OrviU64JsonReader element = values.reader().nextValueReader();
            InstantiationParameterValue value;
            readU64Json(element, value);
            given.emplace_back(value.name, value.value);
        }
    }
    InstantiationResult result;
    {
        OrviInstantiationState state(this, result, stub_.getParameterDefinitions(), given,
                                     kInstanceNamePrefix, name, nameSource);
        // Values that do not validate make no instance; the result tells why.
        if (result.success) {
            try {
                stub_.instantiate(state, connection_);
            } catch (const OrviErrorException& e) {
                state.errorForParameter(kGeneralErrorCode, std::string(), "%s",
                                        e.getMessage().c_str());
            } catch (...) {
                state.errorForParameter(kGeneralErrorCode, std::string(), "%s", kInternalError);
            }
        }
    }
    writeU64Json(context.beginResult(), result);
    instance_.sendMessage(context.finishResponse().data());
}

}  // namespace r0master
}  // namespace orvi
