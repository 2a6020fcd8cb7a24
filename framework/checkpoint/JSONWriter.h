// Writers of JSON text. The checkpoint writer gives the layout of checkpoint streams: four-space
// indentation, one member a line, arrays on one line, "component" and "version" first in every
// object, and no line end after the closing brace.
#ifndef FRAMEWORK_CHECKPOINT_JSONWRITER_H
#define FRAMEWORK_CHECKPOINT_JSONWRITER_H

#include <cstdint>
#include <ostream>
#include <string>

#include "framework/checkpoint/JSONValue.h"

namespace tq {

class JSONStreamWriter {
  public:
    JSONStreamWriter(bool hexIntegers, bool pretty)
        : pretty(pretty), hexIntegers(hexIntegers), separator(pretty ? " " : "") {}

    // Nested values are printed through this virtual again, so a derived writer's rules hold
    // at every depth. The stream's format flags are left as they were.
    virtual std::ostream& write(std::ostream& stream, const JSONValue& value);
    virtual ~JSONStreamWriter() = default;

  protected:
    void newlineAndIndent(std::ostream& stream);
    // Strings and member names alike: printable ASCII as is, the usual short escapes, and
    // every other byte as a backslash, "u" and four lowercase hex digits.
    static void writeString(std::ostream& stream, const std::string& text);
    // The shortest text that reads back as the same double.
    static void writeDouble(std::ostream& stream, double value);

    bool pretty;
    uint32_t indentLevel = 0;
    bool hexIntegers;
    std::string separator;
};

class JSONCheckpointWriter : public JSONStreamWriter {
  public:
    JSONCheckpointWriter() : JSONStreamWriter(false, true) {}
    std::ostream& write(std::ostream& stream, const JSONValue& value) override;
};

}  // namespace tq

#endif
