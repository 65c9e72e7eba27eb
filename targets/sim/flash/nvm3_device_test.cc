// The store inside the firmware image, on the simulated CPU: its flash layer makes the calling
// thread wait for the part in virtual time, and the state directory carries the objects over a
// restart (a new process over the same files, as a reboot is).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "firmware_fixture.h"
#include "nvm3/nvm3.h"
#include "sim/flash.h"
#include "sim/machine.h"

namespace {

// Boots a device over the state directory in a child process and runs `body` in a firmware
// thread; the child's exit status is 0 when the body returned true.
int run_device(const std::string& state_dir, std::function<bool()> body) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::string error;
    if (!sim::flash::chip().persist_in(state_dir, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      _exit(10);
    }
    bool ok = false;
    talovar_test::Boot<talovar_test::BootStage::HardwareLayer>([&] { ok = body(); }, {.thread_name = "Nvm"});
    sim::Machine::instance().run_for(10 * sim::kSec);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(Nvm3OnDevice, AWriteTakesTheFlashTimeAndSurvivesARestart) {
  char pattern[] = "/tmp/talovar-nvm3-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  uint8_t bond[116];
  for (size_t i = 0; i < sizeof bond; ++i) bond[i] = static_cast<uint8_t>(i * 7 + 1);

  EXPECT_EQ(run_device(dir,
                       [&] {
                         if (nvm3_initDefault() != ECODE_NVM3_OK) return false;
                         const uint64_t start = sim::Machine::instance().now_ns();
                         if (nvm3_writeData(nvm3_defaultHandle, 0x10001, bond, sizeof bond) != ECODE_NVM3_OK) return false;
                         const uint64_t took = sim::Machine::instance().now_ns() - start;
                         // Page header, object header, body, commit word: four program commands and
                         // 152 bytes at the part's rates (and a few reads at most besides).
                         const uint64_t expected = 4 * 8'000 + 152 * 2'500;
                         if (took < expected || took > expected + 100 * sim::kUs) {
                           std::fprintf(stderr, "the write took %llu ns\n", static_cast<unsigned long long>(took));
                           return false;
                         }
                         return true;
                       }),
            0);
  EXPECT_EQ(run_device(dir,
                       [&] {
                         uint8_t back[116] = {};
                         return nvm3_initDefault() == ECODE_NVM3_OK &&
                                nvm3_readData(nvm3_defaultHandle, 0x10001, back, sizeof back) == ECODE_NVM3_OK &&
                                std::memcmp(back, bond, sizeof bond) == 0;
                       }),
            0);
  std::filesystem::remove_all(dir);
}

}  // namespace
