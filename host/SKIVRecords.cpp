#include "host/SKIVRecords.h"

#include <cstring>

namespace ksnapi {

void copyRecordText(char* field, uint32_t size, const char* text) {
    if (size == 0) return;
    size_t n = 0;
    if (text) n = strnlen(text, size - 1);
    if (n) std::memcpy(field, text, n);
    std::memset(field + n, 0, size - n);
}

SKIVParameterInfo_t::SKIVParameterInfo_t(uint32_t id_, const char* name_, uint32_t dataType_,
                                         const char* description_, uint32_t isRunTime_,
                                         int64_t minValue_, int64_t maxValue_,
                                         int64_t defaultValue_, const char* defaultString_)
    : id(id_),
      dataType(dataType_),
      isRunTime(isRunTime_),
      minValue(minValue_),
      maxValue(maxValue_),
      defaultValue(defaultValue_) {
    copyRecordText(name, sizeof name, name_);
    copyRecordText(description, sizeof description, description_);
    copyRecordText(defaultString, sizeof defaultString, defaultString_);
}

SKIVParameterValue_t::SKIVParameterValue_t(uint32_t parameterID_, uint32_t dataType_,
                                           int64_t intValue_, const char* stringValue_)
    : parameterID(parameterID_), dataType(dataType_), intValue(intValue_) {
    copyRecordText(stringValue, sizeof stringValue, stringValue_);
}

SKIVFactoryErrorMessage_t::SKIVFactoryErrorMessage_t(uint32_t errorCode_,
                                                     uint32_t erroneousParameterId_,
                                                     const char* message_, uint32_t severity_)
    : errorCode(errorCode_), erroneousParameterId(erroneousParameterId_), severity(severity_) {
    copyRecordText(message, sizeof message, message_);
}

SKIVTargetInfo_t::SKIVTargetInfo_t(uint32_t id_, const char* targetName_, const char* instanceName_,
                                   const char* version_, const char* description_,
                                   const char* componentType_, uint32_t numberOfParameters_,
                                   bool executesSoftware_, uint32_t isHardwareModel_,
                                   const char* systemName_, uint32_t systemID_,
                                   const char* systemDescription_, bool canRunInBackground_)
    : id(id_),
      numberOfParameters(numberOfParameters_),
      executesSoftware(executesSoftware_),
      isHardwareModel(isHardwareModel_),
      systemID(systemID_),
      canRunInBackground(canRunInBackground_) {
    copyRecordText(targetName, sizeof targetName, targetName_);
    copyRecordText(instanceName, sizeof instanceName, instanceName_);
    copyRecordText(version, sizeof version, version_);
    copyRecordText(description, sizeof description, description_);
    copyRecordText(componentType, sizeof componentType, componentType_);
    copyRecordText(systemName, sizeof systemName, systemName_);
    copyRecordText(systemDescription, sizeof systemDescription, systemDescription_);
}

}  // namespace ksnapi
