#include "runtime/ReportHandler.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "host/ConsoleLineGate.h"
#include "runtime/AsyncReporter.h"

namespace vov {

const NumberedMessageType kNumberedMessageTypes[kNumberedMessageTypeCount] = {
    {1007, VOV_ID_INSTANTIATE_FAILED},       {1008, VOV_ID_TARGET_INSTANCE_NOT_FOUND},
    {1009, VOV_ID_SIMCONTROL_NULL},          {1010, VOV_ID_GET_REPORT_HANDLER_FAILED},
    {1011, VOV_ID_GET_SCHEDULER_FAILED},     {1012, VOV_ID_LOAD_PLUGINS_FAILED},
    {1013, VOV_ID_REGISTER_PLUGINS_FAILED},  {1014, VOV_ID_ADD_CALLBACK_FAILED},
    {1015, VOV_ID_LOAD_APPLICATION_FAILED},  {1016, VOV_ID_LOAD_DATA_FAILED},
    {1017, VOV_ID_PARAMETER_ERROR},          {1018, VOV_ID_BREAKPOINT_ERROR},
    {1019, VOV_ID_SET_START_PC_ERROR},       {1020, VOV_ID_MEMORY_DUMP_ERROR},
    {1021, VOV_ID_CONFIGURATION_FILE_ERROR}, {1022, VOV_ID_STOP_AT_DEBUG_POINT_FAILED},
    {1023, VOV_ID_LIST_REGISTER_ERROR},      {1024, VOV_ID_LIST_MEMORY_ERROR},
    {1025, VOV_ID_LIST_INSTANCE_ERROR},
};

const char* const kDeprecationHint =
    "You can turn off warnings about\n"
    "              Quillon deprecated features by placing this method call\n"
    "              as the first statement in your sc_main() function:\n\n"
    "  sc_core::sc_report_handler::set_actions(vov::VOV_ID_QN_DEPRECATION, "
    "sc_core::SC_DO_NOTHING);\n";

const char* const kNotInitialised =
    "simulation not properly initialized: did you forget to call vov_initialize()?";

namespace {

constexpr const char* kSourceFile = "gen/vov_report_handler";
constexpr size_t kSmallBuffer = 1024;
constexpr size_t kLargeBuffer = 0x110000;

// SystemC keeps a pointer to the table: it lives for the whole process.
sc_core::sc_msg_def g_messageDefinitions[kNumberedMessageTypeCount];
sc_core::sc_report_handler::msg_def_items g_messageItems;

void enterNumberedMessageTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < kNumberedMessageTypeCount; ++i) {
            std::memset(&g_messageDefinitions[i], 0, sizeof g_messageDefinitions[i]);
            g_messageDefinitions[i].msg_type = const_cast<char*>(kNumberedMessageTypes[i].type);
            g_messageDefinitions[i].id = kNumberedMessageTypes[i].id;
        }
        g_messageItems.md = g_messageDefinitions;
        g_messageItems.count = kNumberedMessageTypeCount;
        g_messageItems.allocated = false;
        g_messageItems.next = nullptr;
        sc_core::sc_report_handler::add_static_msg_types(&g_messageItems);
    });
}

std::atomic<TxActiveObject*> g_asyncReporter{nullptr};
thread_local HeldWarnings* t_heldWarnings = nullptr;

// Reports made on several host threads at once enter the kernel's unguarded tables one at a
// time. Recursive, as an action may report again on the same thread. Never destroyed: reports
// can come from other objects' destructors at exit.
std::recursive_mutex& kernelReportMutex() {
    static std::recursive_mutex& mutex = *new std::recursive_mutex;
    return mutex;
}
std::atomic<vov_report_handler_if*> g_processHandler{nullptr};

void asyncReportHandler(const sc_core::sc_report& report, const sc_core::sc_actions& actions) {
    if (TxActiveObject* reporter = g_asyncReporter.load(std::memory_order_acquire))
        reporter->handle(report, actions);
    else
        reportDisplayHandler(report, actions);
}

bool madeWithoutPlace(const sc_core::sc_report& report) {
    const char* file = report.get_file_name();
    return !file || !*file || std::strcmp(file, "(unknown)") == 0;
}

std::string composedMessage(const sc_core::sc_report& report) {
    std::string text = sc_core::sc_report_compose_message(report);
    if (!madeWithoutPlace(report)) return text;
    const char* file = report.get_file_name();
    const std::string place = std::string("\nIn file: ") + (file ? file : "") + ":" +
                              std::to_string(report.get_line_number());
    const size_t at = text.find(place);
    if (at != std::string::npos) text.erase(at, place.size());
    return text;
}

}  // namespace

void reportDisplayHandler(const sc_core::sc_report& report, const sc_core::sc_actions& actions) {
    // Not into the middle of a line a device is writing to standard output.
    if (actions & sc_core::SC_DISPLAY)
        ConsoleLineGate::printLines("\n" + composedMessage(report) + "\n");
    const char* logName = sc_core::sc_report_handler::get_log_file_name();
    if ((actions & sc_core::SC_LOG) && logName) {
        // Never destroyed: reports can come from other objects' destructors at exit.
        static std::mutex& lock = *new std::mutex;
        static std::string& openName = *new std::string;
        static std::ofstream*& log = *new std::ofstream*(nullptr);
        std::lock_guard<std::mutex> hold(lock);
        if (!log || openName != logName) {
            delete log;
            log = new std::ofstream(logName);
            openName = logName;
        }
        *log << report.get_time() << ": " << composedMessage(report) << std::endl;
    }
    const sc_core::sc_actions rest = actions & ~(sc_core::SC_DISPLAY | sc_core::SC_LOG);
    if (rest != sc_core::SC_DO_NOTHING) sc_core::sc_report_handler::default_handler(report, rest);
}

unsigned vov_report_handler::asyncQueueSizeFor(const char* value) {
    if (!value) return 4096;
    const int size = std::atoi(value);
    return size < 2 ? 1u : static_cast<unsigned>(size);
}

bool vov_report_handler::deprecationSilencedBy(const char* value) {
    return value && std::atoi(value) <= 0;
}

vov_report_handler::vov_report_handler() {
    enterNumberedMessageTypes();
    if (deprecationSilencedBy(std::getenv("QN_VOV_DEPRECATION_WARNINGS")))
        sc_core::sc_report_handler::set_actions(VOV_ID_QN_DEPRECATION, sc_core::SC_DO_NOTHING);
    if (const char* level = std::getenv("QN_VOV_VERBOSITY_LEVEL"))
        sc_core::sc_report_handler::set_verbosity_level(std::atoi(level));
    if (std::getenv("QN_VOV_ENABLE_ASYNC_REPORT")) {
        g_asyncReporter.store(
            new TxActiveObject(asyncQueueSizeFor(std::getenv("QN_VOV_ASYNC_REPORT_MAX_SIZE"))),
            std::memory_order_release);
        sc_core::sc_report_handler::set_handler(&asyncReportHandler);
    } else {
        // Replaces only SystemC's own handler: one installed by the program stays.
        const sc_core::sc_report_handler_proc previous =
            sc_core::sc_report_handler::set_handler(&reportDisplayHandler);
        if (previous != &sc_core::sc_report_handler::default_handler)
            sc_core::sc_report_handler::set_handler(previous);
    }
}

vov_report_handler::~vov_report_handler() {
    vov_report_handler_if* self = this;
    g_processHandler.compare_exchange_strong(self, nullptr);
    sc_core::sc_report_handler::set_handler(nullptr);
    // Drains what is queued: every report made before exit is shown.
    delete g_asyncReporter.exchange(nullptr);
    if (sc_core::sc_report_handler::get_count(VOV_ID_QN_DEPRECATION) > 0)
        sc_core::sc_report_handler::report(sc_core::SC_INFO, VOV_ID_QN_DEPRECATION,
                                           kDeprecationHint, kSourceFile, __LINE__);
}

void vov_report_handler::report(sc_core::sc_severity severity, const char* msgType,
                                const char* file, int line, const char* format, va_list args) {
    char small[kSmallBuffer] = {};
    std::vector<char> large;
    const char* message = small;
    if (format && *format) {
        va_list again;
        va_copy(again, args);
        std::vsnprintf(small, sizeof small, format, args);
        small[sizeof small - 1] = '\0';
        if (std::strlen(small) == sizeof small - 1) {
            large.assign(kLargeBuffer, '\0');
            std::vsnprintf(large.data(), large.size(), format, again);
            large.back() = '\0';
            message = large.data();
        }
        va_end(again);
    }
    HeldWarnings* held = t_heldWarnings;
    if (held && severity == sc_core::SC_WARNING && msgType &&
        std::strcmp(msgType, held->m_type) == 0) {
        held->m_held.push_back({msgType, file ? file : "(unknown)", message, line});
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(kernelReportMutex());
    sc_core::sc_report_handler::report(severity, msgType, message, file ? file : "(unknown)", line);
}

HeldWarnings::HeldWarnings(const char* msgType) : m_type(msgType), m_outer(t_heldWarnings) {
    t_heldWarnings = this;
}

HeldWarnings::~HeldWarnings() { release(false); }

void HeldWarnings::release(bool asErrors) {
    if (m_released) return;
    m_released = true;
    if (t_heldWarnings == this) t_heldWarnings = m_outer;
    std::lock_guard<std::recursive_mutex> guard(kernelReportMutex());
    for (const Held& h : m_held)
        sc_core::sc_report_handler::report(asErrors ? sc_core::SC_ERROR : sc_core::SC_WARNING,
                                           h.msgType.c_str(), h.message.c_str(), h.file.c_str(),
                                           h.line);
    m_held.clear();
}

int vov_report_handler::set_verbosity_level(int level) {
    return sc_core::sc_report_handler::set_verbosity_level(level);
}

int vov_report_handler::get_verbosity_level() {
    return sc_core::sc_report_handler::get_verbosity_level();
}

void vov_report_handler::info(const char* msgType, const char* file, int line, const char* format,
                              ...) {
    if (get_verbosity_level() < sc_core::SC_MEDIUM) return;
    va_list args;
    va_start(args, format);
    report(sc_core::SC_INFO, msgType, file, line, format, args);
    va_end(args);
}

void vov_report_handler::info_verbose(int verbosity, const char* msgType, const char* file,
                                      int line, const char* format, ...) {
    if (get_verbosity_level() < verbosity) return;
    va_list args;
    va_start(args, format);
    report(sc_core::SC_INFO, msgType, file, line, format, args);
    va_end(args);
}

void vov_report_handler::warning(const char* msgType, const char* file, int line,
                                 const char* format, ...) {
    va_list args;
    va_start(args, format);
    report(sc_core::SC_WARNING, msgType, file, line, format, args);
    va_end(args);
}

void vov_report_handler::error(const char* msgType, const char* file, int line, const char* format,
                               ...) {
    va_list args;
    va_start(args, format);
    report(sc_core::SC_ERROR, msgType, file, line, format, args);
    va_end(args);
}

void vov_report_handler::fatal(const char* msgType, const char* file, int line, const char* format,
                               ...) {
    va_list args;
    va_start(args, format);
    report(sc_core::SC_FATAL, msgType, file, line, format, args);
    va_end(args);
}

vov_report_handler* vov_report_handler_instance() {
    static vov_report_handler handler;
    return &handler;
}

}  // namespace vov

vov::vov_report_handler_if* vov_get_report_handler() {
    vov::vov_report_handler_if* handler = vov::g_processHandler.load(std::memory_order_acquire);
    if (!handler) {
        std::cerr << "Fatal: " << vov::kNotInitialised << std::endl;
        std::exit(1);
    }
    return handler;
}

void vov_set_report_handler(vov::vov_report_handler_if* handler) {
    vov::g_processHandler.store(handler, std::memory_order_release);
}
