/*
 * Gives each field a distinct value so any swap shows in the text, then reproduces the header's
 * example.
 */
#include "toolbox/nwp_version.h"

#include <gtest/gtest.h>

namespace {

TEST(NwpVersionTest, FieldsInTheirTextOrder) {
  QuorString* text = quor_string_alloc();
  SlRpsNwpVersion version{};
  version.major = 1;
  version.minor = 2;
  version.patch = 3;
  version.build = 4;
  version.security = 5;
  version.rom_id = 0x0a;
  version.chip_id = 0x0b;
  version.customer_id = 7;
  sl_rps_format_nwp_version(text, &version);
  EXPECT_STREQ(quor_string_get_cstr(text), "ba.1.2.5.3.7.4");

  // Aggregate order follows the struct: major 2, minor 14, patch 5, build 3, security 0, ROM 0x17,
  // chip 0x1b, customer 0.
  version = SlRpsNwpVersion{2, 14, 5, 3, 0, 0x17, 0x1b, 0};
  sl_rps_format_nwp_version(text, &version);
  EXPECT_STREQ(quor_string_get_cstr(text), "1b17.2.14.0.5.0.3");
  quor_string_free(text);
}

}  // namespace
