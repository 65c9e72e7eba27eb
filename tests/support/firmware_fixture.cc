// What every stage shares. No firmware code is referenced here: kernel tests link it without
// the firmware image.
#include "firmware_fixture.h"

#include <gtest/gtest.h>

#include <utility>

#include "firmware_test.h"

namespace talovar_test {
namespace {

// A function-local static, built on first use, so it exists before any test sets a body.
std::function<void()>& body() {
  static std::function<void()> function;
  return function;
}

// Cleared by SetBody and set only after the body returns; a body that never finishes leaves it
// false for RunToEnd to report.
bool body_done = false;

}  // namespace

namespace detail {

void SetBody(std::function<void()> function) {
  body() = std::move(function);
  body_done = false;
}

void RunBody() {
  // An empty body still counts as done.
  if (body()) body()();
  body_done = true;
}

sim::Machine& MachineFor(const BootOptions& options) {
  // An existing machine is reused, and then `options.machine` is ignored.
  return sim::Machine::exists() ? sim::Machine::instance() : sim::Machine::create(options.machine);
}

}  // namespace detail

bool BodyDone() { return body_done; }

std::string Log() { return talovar_test_log_captured(); }

// Fails when the machine halted or when the body had not returned within `span`.
void RunToEnd(uint64_t span) {
  auto& machine = sim::Machine::instance();
  const sim::StopReason reason = machine.run_for(span);
  EXPECT_NE(reason, sim::StopReason::Halted) << machine.stop_report() << "\n" << Log();
  EXPECT_TRUE(BodyDone()) << sim::to_string(reason) << "\n" << machine.stop_report();
}

// Checks only that no halt occurred; the body may still be running.
void RunWithoutCrash(uint64_t span) {
  auto& machine = sim::Machine::instance();
  const sim::StopReason reason = machine.run_for(span);
  EXPECT_NE(reason, sim::StopReason::Halted) << machine.stop_report() << "\n" << Log();
}

void RunExpectingCrash(const std::string& message, uint64_t span) {
  const sim::StopReason reason = sim::Machine::instance().run_for(span);
  const std::string log = Log();
  // ASSERT, so the log checks below run only after a real halt; the log must contain both
  // "[CRASH]" and `message`.
  ASSERT_EQ(reason, sim::StopReason::Halted) << sim::to_string(reason) << "\n" << log;
  EXPECT_NE(log.find("[CRASH]"), std::string::npos) << log;
  EXPECT_NE(log.find(message), std::string::npos) << log;
}

}  // namespace talovar_test
