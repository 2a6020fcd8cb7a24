// Serialization visitor over a JSON document. Write mode builds the document from the model's
// variables, read mode assigns the document's values to them, check mode compares the two and
// reports every difference (the model is never changed).
#ifndef FRAMEWORK_CHECKPOINT_JSONSERIALIZATION_H
#define FRAMEWORK_CHECKPOINT_JSONSERIALIZATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "framework/checkpoint/JSONValue.h"
#include "framework/checkpoint/SerializationInterface.h"

namespace cp {

enum JSONSerializationMode : unsigned {
    JSONWriteMode = 0,
    JSONReadMode = 1,
    JSONCheckMode = 2,
};

template <JSONSerializationMode Mode>
class JSONSerialization : public SerializationInterface {
  public:
    explicit JSONSerialization(Callback* reporter);  // over an empty object
    JSONSerialization(Callback* reporter, const tq::JSONValue& document);
    JSONSerialization(const JSONSerialization&) = delete;
    JSONSerialization& operator=(const JSONSerialization&) = delete;

    void report(const char* message) override;
    void field(const char* name, std::string& variable) override;
    void field(const char* name, bool& variable) override;
    void field(const char* name, double& variable) override;
    void field(const char* name, int64_t& variable) override;
    void field(const char* name, int32_t& variable) override;
    void field(const char* name, int16_t& variable) override;
    void field(const char* name, int8_t& variable) override;
    void field(const char* name, uint64_t& variable) override;
    void field(const char* name, uint32_t& variable) override;
    void field(const char* name, uint16_t& variable) override;
    void field(const char* name, uint8_t& variable) override;
    void start_object(const char* name) override;
    void end_object(const char* name) override;
    void start_array(const char* name, uint64_t* count) override;
    void end_array(const char* name) override;
    bool isSaving() override { return Mode != JSONReadMode; }
    ~JSONSerialization() override = default;

    const tq::JSONValue& root() const { return document_; }
    bool isConsistent() const { return consistent_; }

  private:
    struct OpenContainer {
        tq::JSONValue* container;
        uint64_t resumeIndex;
    };

    template <typename T>
    void visit(const char* name, T& variable);
    void start(const char* operation, const char* name, bool isArray, uint64_t* count);
    void end(const char* operation, const char* name, bool isArray);
    tq::JSONValue& locate(const char* operation, const char* name);
    std::string path(const char* name) const;

    tq::JSONValue document_;
    std::vector<OpenContainer> openContainers_;
    tq::JSONValue* current_;
    uint64_t index_ = 0;
    bool consistent_;
    Callback* reporter_;
};

using JSONWriteSerialization = JSONSerialization<JSONWriteMode>;
using JSONReadSerialization = JSONSerialization<JSONReadMode>;
using JSONCheckSerialization = JSONSerialization<JSONCheckMode>;

extern template class JSONSerialization<JSONWriteMode>;
extern template class JSONSerialization<JSONReadMode>;
extern template class JSONSerialization<JSONCheckMode>;

}  // namespace cp

#endif
