// The contract between a component's state and the checkpoint machinery: one piece of
// component code serves saving, restoring and checking, and the visitor decides what each call
// does. Names are C strings and may be null (nameless members of arrays).
#ifndef FRAMEWORK_CHECKPOINT_SERIALIZATIONINTERFACE_H
#define FRAMEWORK_CHECKPOINT_SERIALIZATIONINTERFACE_H

#include <cstdint>
#include <string>

namespace cp {

class SerializationInterface {
  public:
    // Receiver of a visitor's messages.
    class Callback {
      public:
        virtual void report(const char* message) = 0;
        virtual ~Callback() = default;
    };

    virtual void report(const char* message) = 0;
    virtual void field(const char* name, std::string& variable) = 0;
    virtual void field(const char* name, bool& variable) = 0;
    virtual void field(const char* name, double& variable) = 0;
    virtual void field(const char* name, int64_t& variable) = 0;
    virtual void field(const char* name, int32_t& variable) = 0;
    virtual void field(const char* name, int16_t& variable) = 0;
    virtual void field(const char* name, int8_t& variable) = 0;
    virtual void field(const char* name, uint64_t& variable) = 0;
    virtual void field(const char* name, uint32_t& variable) = 0;
    virtual void field(const char* name, uint16_t& variable) = 0;
    virtual void field(const char* name, uint8_t& variable) = 0;
    virtual void start_object(const char* name) = 0;
    virtual void end_object(const char* name) = 0;
    // When reading, the array's element count is stored through `count` when it is given.
    virtual void start_array(const char* name, uint64_t* count) = 0;
    virtual void end_array(const char* name) = 0;
    // True when the visitor takes the variables' values (saving and checking), false when it
    // assigns to them (restoring).
    virtual bool isSaving() = 0;
    virtual ~SerializationInterface() = default;
};

class Serializable {
  public:
    virtual ~Serializable() = default;
    // Writes or reads the object's state as one named object through the visitor.
    virtual void serialize(const char* name, SerializationInterface& visitor) = 0;
};

}  // namespace cp

#endif
