// Parameter descriptions and values, through the component's SKIV port or the handlers.
#include <cstdio>
#include <cstring>

#include "framework/skiv/SKIVBase.h"
#include "framework/skiv/SKIVParameterStore.h"

namespace tq {

void SKIVBase::setParameterHandlers(const ParameterHandler* handlers, uint32_t handlerCount,
                                    const ksnapi::SKIVParameterInfo_t* infos, uint32_t infoCount) {
    for (uint32_t i = 0; handlers && i < handlerCount; ++i) {
        m_parameterIndex[handlers[i].id] = static_cast<uint32_t>(m_parameterHandlers.size());
        m_parameterHandlers.push_back(handlers[i]);
    }
    if (infos) m_parameterInfos.insert(m_parameterInfos.end(), infos, infos + infoCount);
}

void SKIVBase::installParameterStore(const ksnapi::SKIVParameterInfo_t* infos, uint32_t count,
                                     const Params& settings) {
    m_parameterStore.reset(new ParameterStore(infos, count, settings));
    const std::vector<ParameterHandler>& handlers = m_parameterStore->handlers();
    setParameterHandlers(handlers.data(), static_cast<uint32_t>(handlers.size()), infos, count);
}

SKIVReturn_t SKIVBase::SKIVGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                         uint32_t* actualNumOfParams,
                                         ksnapi::SKIVParameterInfo_t* params) {
    if (!actualNumOfParams || !params) return ksnapi::SKIV_STATUS_IllegalArgument;
    if (!m_skivPort.GetParameters.isUnbound())
        return m_skivPort.GetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params);
    if (m_parameterInfos.empty()) return ksnapi::SKIV_STATUS_CmdNotSupported;
    uint32_t c = 0;
    for (uint64_t i = startIndex; i < m_parameterInfos.size() && c < desiredNumOfParams; ++i)
        params[c++] = m_parameterInfos[i];
    *actualNumOfParams = c;
    return ksnapi::SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::SKIVGetParameterInfo(const char* parameterName,
                                            ksnapi::SKIVParameterInfo_t* param) {
    if (!parameterName || !param) return ksnapi::SKIV_STATUS_IllegalArgument;
    if (!m_skivPort.GetParameterInfo.isUnbound())
        return m_skivPort.GetParameterInfo(parameterName, param);
    if (m_parameterInfos.empty()) return ksnapi::SKIV_STATUS_CmdNotSupported;
    for (const ksnapi::SKIVParameterInfo_t& info : m_parameterInfos) {
        if (std::strcmp(info.name, parameterName) == 0) {
            *param = info;
            return ksnapi::SKIV_STATUS_OK;
        }
    }
    return ksnapi::SKIV_STATUS_GeneralError;
}

SKIVReturn_t SKIVBase::SKIVGetParameterValues(uint32_t parameterCount,
                                              uint32_t* actualNumOfParamsRead,
                                              ksnapi::SKIVParameterValue_t* paramValuesOut) {
    if (!actualNumOfParamsRead || !paramValuesOut) return ksnapi::SKIV_STATUS_IllegalArgument;
    *actualNumOfParamsRead = 0;
    if (!m_skivPort.GetParameterValues.isUnbound())
        return m_skivPort.GetParameterValues(parameterCount, actualNumOfParamsRead, paramValuesOut);
    for (uint32_t i = 0; i < parameterCount; ++i) {
        ksnapi::SKIVParameterValue_t& v = paramValuesOut[i];
        auto it = m_parameterIndex.find(v.parameterID);
        if (it == m_parameterIndex.end()) return ksnapi::SKIV_STATUS_GeneralError;
        const ParameterHandler& h = m_parameterHandlers[it->second];
        AccessFuncResult result;
        if (v.dataType == ksnapi::SKIV_PARAM_STRING) {
            if (h.getString.empty()) return ksnapi::SKIV_STATUS_GeneralError;
            std::string text;
            result = h.getString.function(h.getString.object, v.parameterID, text);
            ksnapi::copySKIVText(v.stringValue, text.c_str());
        } else if (v.dataType == ksnapi::SKIV_PARAM_BOOL || v.dataType == ksnapi::SKIV_PARAM_INT) {
            if (h.getInt.empty()) return ksnapi::SKIV_STATUS_GeneralError;
            result = h.getInt.function(h.getInt.object, v.parameterID, &v.intValue);
        } else {
            return ksnapi::SKIV_STATUS_GeneralError;
        }
        if (result != 0) return AccessFuncResultToSkivStatus(result);
        ++*actualNumOfParamsRead;
    }
    return ksnapi::SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::SKIVSetParameters(uint32_t parameterCount,
                                         ksnapi::SKIVParameterValue_t* parameters,
                                         ksnapi::SKIVFactoryErrorMessage_t* error) {
    if (!error) return ksnapi::SKIV_STATUS_IllegalArgument;
    *error = ksnapi::SKIVFactoryErrorMessage_t(0, kNone, "", 0);
    if (parameterCount == 0) return ksnapi::SKIV_STATUS_OK;
    if (!parameters) {
        error->errorCode = 11;
        ksnapi::copySKIVText(error->message, kParamsMustNotBeNull);
        return ksnapi::SKIV_STATUS_IllegalArgument;
    }
    const SKIVReturn_t status = checkParameterId(parameterCount, parameters, error);
    if (status == ksnapi::SKIV_STATUS_OK) m_callbackObj->refresh(ksnapi::SKIV_REFRESH_Parameters);
    return status;
}

SKIVReturn_t SKIVBase::checkParameterId(uint32_t parameterCount,
                                        ksnapi::SKIVParameterValue_t* parameters,
                                        ksnapi::SKIVFactoryErrorMessage_t* error) {
    if (!m_skivPort.SetParameters.isUnbound())
        return m_skivPort.SetParameters(parameterCount, parameters, error);
    for (uint32_t i = 0; i < parameterCount; ++i) {
        ksnapi::SKIVParameterValue_t& v = parameters[i];
        auto it = m_parameterIndex.find(v.parameterID);
        if (it == m_parameterIndex.end()) {
            error->errorCode = 10;
            std::snprintf(error->message, sizeof error->message, kInvalidParameterId,
                          static_cast<int>(v.parameterID));
            return ksnapi::SKIV_STATUS_GeneralError;
        }
        const ParameterHandler& h = m_parameterHandlers[it->second];
        AccessFuncResult result;
        if (v.dataType == ksnapi::SKIV_PARAM_STRING) {
            if (h.setString.empty()) return ksnapi::SKIV_STATUS_GeneralError;
            v.stringValue[sizeof v.stringValue - 1] = '\0';
            std::string text = v.stringValue;
            result = h.setString.function(h.setString.object, v.parameterID, text);
        } else if (v.dataType == ksnapi::SKIV_PARAM_BOOL || v.dataType == ksnapi::SKIV_PARAM_INT) {
            if (h.setInt.empty()) return ksnapi::SKIV_STATUS_GeneralError;
            result = h.setInt.function(h.setInt.object, v.parameterID, &v.intValue);
        } else {
            return ksnapi::SKIV_STATUS_GeneralError;
        }
        if (result != 0) return AccessFuncResultToSkivStatus(result);
    }
    return ksnapi::SKIV_STATUS_OK;
}

}  // namespace tq
