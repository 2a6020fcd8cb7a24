// The export layer's report channel: information at a verbosity, warnings, errors and fatal
// errors, printf-style, each with a message type, a source file and a line. The text is
// handed to SystemC's report handler, whose actions, verbosity, log file and counts apply.
#pragma once

#include <cstdarg>
#include <string>
#include <systemc>
#include <vector>

namespace vov {

// Message type of every deprecation warning of the export layer.
constexpr const char* VOV_ID_QN_DEPRECATION = "/ZYL/Quillon/deprecated";

// The numbered message types the engine reports its errors under.
constexpr const char* VOV_ID_INSTANTIATE_FAILED = "instantiate() failed";
constexpr const char* VOV_ID_TARGET_INSTANCE_NOT_FOUND = "target instance not found";
constexpr const char* VOV_ID_SIMCONTROL_NULL = "simulation control pointer must not be NULL";
constexpr const char* VOV_ID_GET_REPORT_HANDLER_FAILED = "get report handler failed";
constexpr const char* VOV_ID_GET_SCHEDULER_FAILED = "get scheduler failed";
constexpr const char* VOV_ID_LOAD_PLUGINS_FAILED = "load plug-ins failed";
constexpr const char* VOV_ID_REGISTER_PLUGINS_FAILED = "register plug-ins failed";
constexpr const char* VOV_ID_ADD_CALLBACK_FAILED = "add callback failed";
constexpr const char* VOV_ID_LOAD_APPLICATION_FAILED = "load application failed";
constexpr const char* VOV_ID_LOAD_DATA_FAILED = "load data failed";
constexpr const char* VOV_ID_PARAMETER_ERROR = "parameter error";
constexpr const char* VOV_ID_BREAKPOINT_ERROR = "breakpoint error";
constexpr const char* VOV_ID_SET_START_PC_ERROR = "set start PC error";
constexpr const char* VOV_ID_MEMORY_DUMP_ERROR = "memory dump error";
constexpr const char* VOV_ID_CONFIGURATION_FILE_ERROR = "configuration file error";
constexpr const char* VOV_ID_STOP_AT_DEBUG_POINT_FAILED = "stop at a debug point failed";
constexpr const char* VOV_ID_LIST_REGISTER_ERROR = "list register error";
constexpr const char* VOV_ID_LIST_MEMORY_ERROR = "list memory error";
constexpr const char* VOV_ID_LIST_INSTANCE_ERROR = "list instance error";

struct NumberedMessageType {
    int id;
    const char* type;
};
constexpr int kNumberedMessageTypeCount = 19;
extern const NumberedMessageType kNumberedMessageTypes[kNumberedMessageTypeCount];  // 1007..1025

// Reported once at exit when a deprecation warning was counted.
extern const char* const kDeprecationHint;

// Printed (after "Fatal: ") when a report is made before vov_initialize stored the handler.
extern const char* const kNotInitialised;

#define VOV_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

class vov_report_handler_if {
  public:
    // Both act on SystemC's verbosity level; set returns the previous level.
    virtual int set_verbosity_level(int level) = 0;
    virtual int get_verbosity_level() = 0;
    // Dropped below verbosity 200.
    virtual void info(const char* msgType, const char* file, int line, const char* format, ...)
        VOV_PRINTF_FORMAT(5, 6) = 0;
    // Dropped when the verbosity level is below `verbosity`; SystemC gets a plain information.
    virtual void info_verbose(int verbosity, const char* msgType, const char* file, int line,
                              const char* format, ...) VOV_PRINTF_FORMAT(6, 7) = 0;
    virtual void warning(const char* msgType, const char* file, int line, const char* format, ...)
        VOV_PRINTF_FORMAT(5, 6) = 0;
    virtual void error(const char* msgType, const char* file, int line, const char* format, ...)
        VOV_PRINTF_FORMAT(5, 6) = 0;
    virtual void fatal(const char* msgType, const char* file, int line, const char* format, ...)
        VOV_PRINTF_FORMAT(5, 6) = 0;
    virtual ~vov_report_handler_if() = default;
};

// SystemC's default handling of a report, except that a report made without a source file
// (none, empty or "(unknown)") shows no "In file:" line on the console or in the log file.
// Display and logging are done here for every report, so the log file has one writer.
void reportDisplayHandler(const sc_core::sc_report& report, const sc_core::sc_actions& actions);

class vov_report_handler : public vov_report_handler_if {
  public:
    int set_verbosity_level(int level) override;
    int get_verbosity_level() override;
    void info(const char* msgType, const char* file, int line, const char* format, ...) override
        VOV_PRINTF_FORMAT(5, 6);
    void info_verbose(int verbosity, const char* msgType, const char* file, int line,
                      const char* format, ...) override VOV_PRINTF_FORMAT(6, 7);
    void warning(const char* msgType, const char* file, int line, const char* format, ...) override
        VOV_PRINTF_FORMAT(5, 6);
    void error(const char* msgType, const char* file, int line, const char* format, ...) override
        VOV_PRINTF_FORMAT(5, 6);
    void fatal(const char* msgType, const char* file, int line, const char* format, ...) override
        VOV_PRINTF_FORMAT(5, 6);
    ~vov_report_handler() override;

    // Formats (a text of 1023 characters or more is formatted again in a large buffer) and
    // hands the message to sc_core::sc_report_handler::report; a null file is "(unknown)".
    static void report(sc_core::sc_severity severity, const char* msgType, const char* file,
                       int line, const char* format, va_list args);

    // The queue size QN_VOV_ASYNC_REPORT_MAX_SIZE asks for (null: unset).
    static unsigned asyncQueueSizeFor(const char* value);
    // Whether QN_VOV_DEPRECATION_WARNINGS silences the deprecation warnings (null: unset).
    static bool deprecationSilencedBy(const char* value);

  private:
    friend vov_report_handler* vov_report_handler_instance();
    vov_report_handler();
};

// The handler, constructed on first use and destroyed at process exit.
vov_report_handler* vov_report_handler_instance();

// While one lives, the warnings of one message type that vov_report_handler::report gets on
// this thread wait; release() reports them, as errors when what they explain failed (a
// setting that ends the program is an error, not a warning). Reports made through another
// handler are not held. Released with their severity at destruction when not yet released;
// after the release this thread's warnings go out at once again.
class HeldWarnings {
  public:
    explicit HeldWarnings(const char* msgType);
    ~HeldWarnings();
    HeldWarnings(const HeldWarnings&) = delete;
    HeldWarnings& operator=(const HeldWarnings&) = delete;
    void release(bool asErrors);

    struct Held {
        std::string msgType, file, message;
        int line;
    };

  private:
    const char* m_type;
    HeldWarnings* m_outer;
    std::vector<Held> m_held;
    bool m_released = false;
    friend class vov_report_handler;
};

}  // namespace vov

// The handler vov_initialize stored; without one, ends the process with status 1.
vov::vov_report_handler_if* vov_get_report_handler();
// Stores the process-wide handler (vov_initialize does, from the controller).
void vov_set_report_handler(vov::vov_report_handler_if* handler);
