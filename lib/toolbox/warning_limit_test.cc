#include "toolbox/warning_limit.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware_fixture.h"
#include "quor/core/quor_kernel.h"

namespace {

// Warnings asked for at these ticks: which are allowed, and what each allowed one is told was
// left out before it.
TEST(WarningLimitTest, OneASecondWithTheCountOfThoseLeftOut) {
  static std::vector<int> allowed_left_out;  // -1: refused
  talovar_test::Boot<talovar_test::BootStage::CoreRuntime>([] {
    WarningLimit limit = {};
    const uint32_t start = quor_get_tick();
    for (uint32_t at : {0u, 1u, 500u, 999u, 1000u, 1001u, 5000u}) {
      while (quor_get_tick() - start < at) quor_delay_tick(1);
      uint32_t left_out = 12345;
      allowed_left_out.push_back(warning_limit_allow(&limit, &left_out) ? static_cast<int>(left_out) : -1);
    }
  });
  talovar_test::RunToEnd();
  EXPECT_EQ(allowed_left_out, (std::vector<int>{0, -1, -1, -1, 3, -1, 1}));
}

}  // namespace
