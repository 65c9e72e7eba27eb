// The lock hooks: every call, whatever its outcome, takes the user's lock exactly once and gives
// it back (an early return that skipped the give would stall every other thread for good).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nvm3_test_support.h"

namespace {

int depth = 0;
int taken = 0;
bool nested = false;

}  // namespace

// The user's hooks, as the storage service provides them; these count instead of locking.
extern "C" void nvm3_lockBegin(void) {
  if (++depth > 1) nested = true;
  ++taken;
}
extern "C" void nvm3_lockEnd(void) { --depth; }

namespace {

using nvm3_test::Nvm3Test;
using nvm3_test::pattern;

TEST_F(Nvm3Test, EveryCallTakesAndGivesTheLockOnce) {
  nvm3_Handle_t* const h = nvm3_defaultHandle;
  const auto data = pattern(50, 1);
  uint8_t buf[64];
  uint32_t value = 0;
  nvm3_Diagnostics_t diag;
  const std::vector<std::pair<std::string, std::function<Ecode_t()>>> calls = {
      {"init", [] { return nvm3_initDefault(); }},
      {"write", [&] { return nvm3_writeData(h, 1, data.data(), data.size()); }},
      {"write too big", [&] { return nvm3_writeData(h, 1, data.data(), NVM3_MAX_OBJECT_SIZE + 1); }},
      {"info", [&] { return nvm3_getObjectInfo(h, 1, nullptr, nullptr); }},
      {"info missing", [&] { return nvm3_getObjectInfo(h, 2, nullptr, nullptr); }},
      {"read", [&] { return nvm3_readData(h, 1, buf, 50); }},
      {"read too much", [&] { return nvm3_readData(h, 1, buf, 51); }},
      {"partial", [&] { return nvm3_readPartialData(h, 1, buf, 10, 5); }},
      {"counter write", [&] { return nvm3_writeCounter(h, 3, 5); }},
      {"counter read", [&] { return nvm3_readCounter(h, 3, &value); }},
      {"counter read of data", [&] { return nvm3_readCounter(h, 1, &value); }},
      {"increment", [&] { return nvm3_incrementCounter(h, 3, &value); }},
      {"increment of data", [&] { return nvm3_incrementCounter(h, 1, &value); }},
      {"delete", [&] { return nvm3_deleteObject(h, 1); }},
      {"delete missing", [&] { return nvm3_deleteObject(h, 1); }},
      {"wrong handle", [&] { return nvm3_deleteObject(nullptr, 1); }},
      {"diagnostics", [&] { return nvm3_getDiagnostics(h, &diag); }},
      {"erase all", [&] { return nvm3_eraseAll(h); }},
  };
  for (const auto& [what, call] : calls) {
    const int before = taken;
    call();
    EXPECT_EQ(taken - before, 1) << what;
    EXPECT_EQ(depth, 0) << what;
  }
  EXPECT_FALSE(nested);
}

}  // namespace
