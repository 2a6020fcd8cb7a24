// Recursive-descent reader of the checkpoint JSON dialect: byte strings whose \u escapes name
// bytes 0000-00FF only, printable ASCII raw characters, hexadecimal unsigned integers, and
// repeated member names (the last one wins).
#ifndef FRAMEWORK_CHECKPOINT_JSONREADER_H
#define FRAMEWORK_CHECKPOINT_JSONREADER_H

#include <cstdint>
#include <istream>
#include <sstream>
#include <string>

#include "framework/checkpoint/JSONValue.h"

namespace tq {

class JSONReader {
  public:
    // Objects and arrays nested deeper than this fail the parse (the parser recurses).
    static constexpr unsigned kMaxDepth = 512;

    virtual int peek() = 0;  // next character, or EOF at the end; never consumes
    virtual void advance() = 0;
    virtual int get();
    virtual bool atEnd() = 0;
    virtual void error(const std::string& message) = 0;
    virtual bool parsePair(std::string& name, JSONValue& value);
    virtual bool parseString(std::string& out);
    virtual ~JSONReader() = default;

    // Parses one value; on failure the target becomes Null and false is returned. Trailing
    // text is reported (unless allowed) but does not fail the parse.
    bool parseDocument(JSONValue& value, bool allowTrailing);

    bool parseValue(JSONValue& value);
    bool parseNumber(JSONValue& value);
    bool parseObject(JSONValue& value);
    bool parseArray(JSONValue& value);

  private:
    enum class CharResult { Char, EndQuote, Fail };
    void skipWhitespace();
    bool matchLiteral(const char* rest);
    CharResult parseStringChar(std::string& out);
    bool enterContainer();

    unsigned depth_ = 0;
};

// Reader over a std::istream that counts lines and columns (both from 0) and keeps its
// diagnostics in a log: "Error: MESSAGE\nat line L column C\n" per message.
class JSONStreamReader : public JSONReader {
  public:
    explicit JSONStreamReader(std::istream& source) : source_(source) {}

    int peek() override;
    void advance() override;
    int get() override;
    bool atEnd() override;
    void error(const std::string& message) override;

    std::string log() const { return log_.str(); }
    uint32_t line() const { return line_; }
    uint32_t column() const { return column_; }

  private:
    std::istream& source_;
    uint32_t line_ = 0;
    uint32_t column_ = 0;
    std::ostringstream log_;
};

}  // namespace tq

#endif
