/*
 * Checks that CHIP_ERROR values keep the stack's numbering and ranges, and that the early-return
 * helpers from CodeUtils behave as expected. Each helper records through a counter how far it ran,
 * so the tests can tell an early return from a full pass. ExitsOnFailure shows SuccessOrExit
 * jumping to the `exit` label with the error unchanged.
 */
#include <gtest/gtest.h>
#include <lib/support/CodeUtils.h>

#include <cstring>

namespace {

CHIP_ERROR Passes(CHIP_ERROR inner, int* reached) {
  // On failure this returns `inner` at once, so `reached` is incremented only for success.
  ReturnErrorOnFailure(inner);
  ++*reached;
  return CHIP_NO_ERROR;
}

CHIP_ERROR Verifies(bool ok) {
  VerifyOrReturnError(ok, CHIP_ERROR_INVALID_ARGUMENT);
  return CHIP_NO_ERROR;
}

CHIP_ERROR ExitsOnFailure(CHIP_ERROR first, int* cleanups) {
  CHIP_ERROR err = first;
  // On failure this jumps to `exit` with `err` still holding the failure. On success it falls
  // through, and the overwrite with CHIP_ERROR_INTERNAL shows that the path after it ran. The
  // cleanup increment runs on both paths.
  SuccessOrExit(err);
  err = CHIP_ERROR_INTERNAL;
exit:
  ++*cleanups;
  return err;
}

TEST(ChipError, CodesKeepTheStackNumberingAndRanges) {
  EXPECT_EQ(CHIP_ERROR_TIMEOUT.AsInteger(), 0x32u);
  EXPECT_EQ(CHIP_ERROR_NO_MEMORY.AsInteger(), 0x0Bu);
  EXPECT_EQ(CHIP_ERROR_INCORRECT_STATE.AsInteger(), 0x03u);
  EXPECT_EQ(CHIP_ERROR_INVALID_ARGUMENT.AsInteger(), 0x2Fu);
  EXPECT_EQ(CHIP_ERROR_INTERNAL.AsInteger(), 0xACu);
  // A kernel status goes in the operating-system range with its low 24 bits.
  const CHIP_ERROR os = CHIP_ERROR_OS(static_cast<uint32_t>(-2));
  // -2 as a uint32 is 0xFFFFFFFE. Its low 24 bits, 0xFFFFFE, sit under the OS range byte 0x01.
  EXPECT_EQ(os.AsInteger(), 0x01FFFFFEu);
  EXPECT_TRUE(os.IsRange(chip::ChipError::Range::kOS));
  EXPECT_FALSE(os.IsSuccess());
  EXPECT_TRUE(CHIP_NO_ERROR.IsSuccess());
  EXPECT_NE(CHIP_ERROR_END_OF_TLV, CHIP_ERROR_TLV_UNDERRUN);
  EXPECT_STREQ(chip::ErrorName(CHIP_ERROR_TIMEOUT), "CHIP_ERROR_TIMEOUT");
  // A core code with no known name gives a null pointer, not a placeholder string.
  EXPECT_EQ(chip::ErrorName(CHIP_CORE_ERROR(0xFFFF)), nullptr);
}

TEST(ChipError, HelpersReturnEarlyWithTheError) {
  int reached = 0;
  EXPECT_EQ(Passes(CHIP_ERROR_NO_MEMORY, &reached), CHIP_ERROR_NO_MEMORY);
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(Passes(CHIP_NO_ERROR, &reached), CHIP_NO_ERROR);
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(Verifies(false), CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(Verifies(true), CHIP_NO_ERROR);
  int cleanups = 0;
  EXPECT_EQ(ExitsOnFailure(CHIP_ERROR_TIMEOUT, &cleanups), CHIP_ERROR_TIMEOUT);
  EXPECT_EQ(ExitsOnFailure(CHIP_NO_ERROR, &cleanups), CHIP_ERROR_INTERNAL);
  // Both calls reached the exit label, so cleanup ran twice.
  EXPECT_EQ(cleanups, 2);
}

}  // namespace
