// A parameter file as the program reads one (-f FILE): the input is written to a file and read
// through the reader's public entry, and every setting it yields goes through the checks the
// program applies to a value of the parameter's type (a string, a boolean, an integer in a
// range or of any value), picked by the name. A setting the checks refuse ends the file, as in
// the program. Never a crash or a hang; a value the text check takes converts to a record the
// value check takes, and prints back to a text that reads as the same value.
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "framework/tq/param/ParameterValueChecks.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/ParameterFile.h"

namespace {

void drop(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
}

// Formats each report as the program's handler would, and keeps none of it.
class QuietReports : public vov::vov_report_handler_if {
  public:
    int set_verbosity_level(int level) override { return level; }
    int get_verbosity_level() override { return 0; }
    void info(const char*, const char*, int, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        drop(format, args);
        va_end(args);
    }
    void info_verbose(int, const char*, const char*, int, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        drop(format, args);
        va_end(args);
    }
    void warning(const char*, const char*, int, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        drop(format, args);
        va_end(args);
    }
    void error(const char*, const char*, int, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        drop(format, args);
        va_end(args);
    }
    void fatal(const char*, const char*, int, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        drop(format, args);
        va_end(args);
    }
};

using namespace ksnapi;

// The parameters a name may stand for: its first byte picks one.
const SKIVParameterInfo_t& describe(const std::string& name) {
    static const SKIVParameterInfo_t kinds[] = {
        SKIVParameterInfo_t(1, "text", SKIV_PARAM_STRING, "a string"),
        SKIVParameterInfo_t(2, "flag", SKIV_PARAM_BOOL, "a boolean"),
        SKIVParameterInfo_t(3, "small", SKIV_PARAM_INT, "0..100", 0, 0, 100, 1),
        SKIVParameterInfo_t(4, "signed", SKIV_PARAM_INT, "-8..7", 0, -8, 7, 0),
        SKIVParameterInfo_t(5, "any", SKIV_PARAM_INT, "any", 0, INT64_MIN, INT64_MAX, 0),
        SKIVParameterInfo_t(6, "unsigned", SKIV_PARAM_INT, "0..2^64-1", 0, 0, -1, 0),
        SKIVParameterInfo_t(7, "high", SKIV_PARAM_INT, "2^63..2^64-1 as unsigned", 0, INT64_MIN, -1,
                            0),
        SKIVParameterInfo_t(8, "odd", SKIV_PARAM_INVALID, "of no known type"),
    };
    const unsigned pick = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    return kinds[pick % (sizeof kinds / sizeof kinds[0])];
}

bool setParameter(const std::string& name, const std::string& value) {
    const SKIVParameterInfo_t& info = describe(name);
    SKIVFactoryErrorMessage_t error;
    if (!validateParameterText(info, value.c_str(), error)) return false;
    SKIVParameterValue_t record(info.id, info.dataType);
    if (parameterValueFromText(record, value.c_str()) != kConversionOk) std::abort();
    if (!validateParameterValue(info, record, error)) std::abort();
    std::string back;
    if (parameterValueToText(record, back) != kConversionOk) std::abort();
    SKIVParameterValue_t again(info.id, info.dataType);
    if (!validateParameterText(info, back.c_str(), error) ||
        parameterValueFromText(again, back.c_str()) != kConversionOk ||
        again.intValue != record.intValue ||
        std::strcmp(again.stringValue, record.stringValue) != 0)
        std::abort();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietReports reports;
    static const std::string path = [] {
        vov_set_report_handler(&reports);
        char name[] = "/tmp/fuzz_parameter_file.XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) std::abort();
        ::close(fd);
        return std::string(name);
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    vov::loadParameterFile(path, setParameter);
    return 0;
}
