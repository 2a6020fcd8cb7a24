// Parameter objects of component factories: one parameter record plus a value of the owner's
// choosing and the name of an environment variable that switches the parameter on.
#pragma once

#include <cstdint>

#include "host/SKIVTypes.h"

namespace tq {

class SKIVParameter {
  public:
    SKIVParameter(const char* name, uint32_t dataType, const char* description, uint32_t isRunTime,
                  int64_t minValue, int64_t maxValue, int64_t defaultValue,
                  const char* defaultString, const char* environmentVariable = nullptr);
    SKIVParameter(const SKIVParameter& other) = default;
    SKIVParameter& operator=(const SKIVParameter& other) = default;
    virtual ~SKIVParameter() = default;

    virtual SKIVParameter* clone() const = 0;
    virtual void prepare() {}
    virtual void finish() {}

    // True without an environment variable name, else whether that variable is present.
    bool isEnabled() const;
    void setUserValue(uint64_t value) { userValue_ = value; }
    uint64_t getUserValue() const { return userValue_; }
    const char* getEnvironmentVariable() const { return environmentVariable_; }
    const ksnapi::SKIVParameterInfo_t& info() const { return info_; }
    ksnapi::SKIVParameterInfo_t& info() { return info_; }

  protected:
    ksnapi::SKIVParameterInfo_t info_;
    uint64_t userValue_ = 0;
    const char* environmentVariable_;  // not copied
};

class BasicSKIVParameter : public SKIVParameter {
  public:
    using SKIVParameter::SKIVParameter;
    SKIVParameter* clone() const override { return new BasicSKIVParameter(*this); }
};

// Name and description are kept enciphered with ROT13 and deciphered here.
class ROT13SKIVParameter : public BasicSKIVParameter {
  public:
    ROT13SKIVParameter(const char* name, uint32_t dataType, const char* description,
                       uint32_t isRunTime, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                       const char* defaultString, const char* environmentVariable = nullptr);
    SKIVParameter* clone() const override { return new BasicSKIVParameter(*this); }

    static void rot13(char* text, size_t size);
};

}  // namespace tq
