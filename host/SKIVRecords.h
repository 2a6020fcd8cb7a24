// The plain records of the component debug interface that parameters and targets travel in.
// Value types: texts are fixed arrays, copied bounded and zero-filled to the end, so a record
// can be copied byte-wise and kept in static tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace ksnapi {

enum SKIVParameterDataType : uint32_t {
    SKIV_PARAM_INVALID = 0,
    SKIV_PARAM_STRING = 1,
    SKIV_PARAM_BOOL = 2,
    SKIV_PARAM_INT = 3,
};

enum SKIVFactorySeverity : uint32_t {
    SKIVFACT_SEVERITY_OK = 0,
    SKIVFACT_SEVERITY_WARNING = 1,
    SKIVFACT_SEVERITY_ERROR = 2,
};

// Copies at most size-1 bytes of `text` (null: nothing) and zero-fills the rest of the field.
void copyRecordText(char* field, uint32_t size, const char* text);
// The text of a fixed-size record field: up to its first NUL, never past the field.
template <size_t N>
std::string recordText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

struct SKIVParameterInfo_t {
    uint32_t id;
    char name[1024];
    uint32_t dataType;
    char description[1024];
    uint32_t isRunTime;
    int64_t minValue;
    int64_t maxValue;
    int64_t defaultValue;
    char defaultString[1024];

    SKIVParameterInfo_t(uint32_t id = 0, const char* name = nullptr, uint32_t dataType = 0,
                        const char* description = nullptr, uint32_t isRunTime = 0,
                        int64_t minValue = 0, int64_t maxValue = 0, int64_t defaultValue = 0,
                        const char* defaultString = nullptr);
};

struct SKIVParameterValue_t {
    uint32_t parameterID;
    uint32_t dataType;
    int64_t intValue;
    char stringValue[1024];

    SKIVParameterValue_t(uint32_t parameterID = 0, uint32_t dataType = 0, int64_t intValue = 0,
                         const char* stringValue = nullptr);
};

struct SKIVFactoryErrorMessage_t {
    uint32_t errorCode;
    uint32_t erroneousParameterId;
    char message[16384];
    uint32_t severity;

    SKIVFactoryErrorMessage_t(uint32_t errorCode = 0, uint32_t erroneousParameterId = 0xFFFFFFFFu,
                              const char* message = nullptr, uint32_t severity = 0);
};

struct SKIVTargetInfo_t {
    uint32_t id;
    char targetName[1024];
    char instanceName[1024];
    char version[1024];
    char description[1024];
    char componentType[1024];
    uint32_t numberOfParameters;
    bool executesSoftware;
    uint32_t isHardwareModel;
    char systemName[1024];
    uint32_t systemID;
    char systemDescription[1024];
    bool canRunInBackground;

    SKIVTargetInfo_t(uint32_t id = 0, const char* targetName = nullptr,
                     const char* instanceName = nullptr, const char* version = nullptr,
                     const char* description = nullptr, const char* componentType = nullptr,
                     uint32_t numberOfParameters = 0, bool executesSoftware = false,
                     uint32_t isHardwareModel = 0, const char* systemName = nullptr,
                     uint32_t systemID = 0, const char* systemDescription = nullptr,
                     bool canRunInBackground = false);
};

}  // namespace ksnapi
