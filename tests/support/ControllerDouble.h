// A simulation controller for tests that run components on the real scheduler mapping: it owns
// the mapping and lowers each stop request at once, as the real controller does when it resumes.
#pragma once

#include <memory>

#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"
#include "runtime/SimulationControl.h"

namespace qntest {

class SchedulerControllerDouble : public vov::vov_simcontrol_if {
  public:
    ksnapi::CAInterface* get_scheduler() override {
        if (!mapping) mapping.reset(new vov::scheduler_mapping(this));
        return mapping.get();
    }
    vov::vov_report_handler_if* get_report_handler() override {
        return vov::vov_report_handler_instance();
    }
    void run() override {}
    void stop() override {}
    bool status() override { return true; }
    void stop_acknowledge(tq::v1_scheduler::SchedulerRunnable* runnable) override {
        if (runnable) runnable->clearStopRequest();
    }
    void process_idle() override {}
    void shutdown() override {}
    void add_callback(vov::vov_simcallback_if*) override {}
    void remove_callback(vov::vov_simcallback_if*) override {}

    std::unique_ptr<vov::scheduler_mapping> mapping;
};

}  // namespace qntest
