// A small program that exercises the report handler and the simulated-time limit the way a
// platform's sc_main does, so that tests can check what reaches the console and the exit.
//   runtime_probe deprecated           one deprecation warning, then exit
//   runtime_probe flood THREADS COUNT  reports from several threads (async reporter)
//   runtime_probe throw                an error whose action throws, caught, then more reports
//   runtime_probe fatal                a fatal report (aborts)
//   runtime_probe uninitialised        a report before the handler was stored
//   runtime_probe simlimit SECONDS [SECOND]  run until the simulated-time limit
//   runtime_probe locations [LOGFILE]  warnings with and without a source file, also logged
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/EngineAccess.h"
#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"
#include "runtime/SimulationController.h"
#include "runtime/SimulationLimits.h"

namespace {

struct Engine : vov::SimulationEngineAccess {
    explicit Engine(vov::vov_simcontrol_if* c)
        : controller(c),
          scheduler(static_cast<tq::v1_scheduler::SchedulerInterfaceForComponents*>(
              c->get_scheduler()->ObtainInterface("tq.SchedulerInterfaceForComponents", 1,
                                                  nullptr))) {}
    tq::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler() override {
        return scheduler;
    }
    vov::vov_simcontrol_if* engineController() override { return controller; }
    vov::vov_simcontrol_if* controller;
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler;
};

}  // namespace

int sc_main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "uninitialised") {
        vov_get_report_handler()->info("probe", __FILE__, __LINE__, "never shown");
        return 0;
    }
    vov::vov_simcontroller* controller = vov::vov_simcontroller_instance();
    vov_set_report_handler(controller->get_report_handler());
    vov::vov_report_handler_if* reports = vov_get_report_handler();

    if (mode == "deprecated") {
        reports->warning(vov::VOV_ID_QN_DEPRECATION, __FILE__, __LINE__, "old feature used");
        reports->warning(vov::VOV_ID_QN_DEPRECATION, __FILE__, __LINE__, "old feature used again");
        return 0;
    }
    if (mode == "flood") {
        const int threads = std::atoi(argv[2]);
        const int count = std::atoi(argv[3]);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([=] {
                for (int i = 0; i < count; ++i)
                    vov_get_report_handler()->warning("probe", "probe.cpp", 1,
                                                      "thread %d report %d", t, i);
            });
        for (auto& w : workers) w.join();
        return 0;  // whatever is still queued must be shown at exit
    }
    if (mode == "throw") {
        for (int round = 0; round < 3; ++round) {
            try {
                reports->error("probe", "probe.cpp", 1, "error %d", round);
            } catch (const sc_core::sc_report& report) {
                std::cout << "caught " << report.get_msg() << std::endl;
            }
            for (int i = 0; i < 5; ++i)
                reports->warning("probe", "probe.cpp", 1, "after error %d report %d", round, i);
        }
        return 0;
    }
    if (mode == "locations") {
        if (argc > 2) {
            sc_core::sc_report_handler::set_log_file_name(argv[2]);
            sc_core::sc_report_handler::set_actions(sc_core::SC_WARNING,
                                                    sc_core::SC_DISPLAY | sc_core::SC_LOG);
        }
        reports->warning("probe", nullptr, 0, "without a place");
        reports->warning("probe", "probe.cpp", 5, "with a place");
        reports->warning("probe", nullptr, 0, "without a place again");
        return 0;
    }
    if (mode == "fatal") {
        reports->warning("probe", "probe.cpp", 1, "before the fatal report");
        reports->fatal("probe", "probe.cpp", 1, "the end");
        return 0;
    }
    if (mode == "simlimit") {
        static Engine engine(controller);
        vov::vov_set_simulation_engine_access(&engine);
        vov_set_simlimit(std::atof(argv[2]));
        if (argc > 3) vov_set_simlimit(std::atof(argv[3]));
        sc_core::sc_start();
        std::cout << "stopped at " << sc_core::sc_time_stamp().to_seconds() << " s" << std::endl;
        return 0;
    }
    std::cerr << "unknown mode" << std::endl;
    return 2;
}
