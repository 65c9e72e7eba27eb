/*
 * Checks the pure control-word and end-pointer functions against hand-computed values, and checks
 * that the channel functions' argument checks stop the device. Each control case gives a transfer
 * together with the expected word and both end pointers. The misuse cases boot to the hardware
 * layer and expect a failed quor_check.
 */
#include "quor_hal/quor_hal_dma.h"

#include <gtest/gtest.h>

#include "hal_test_device.h"
#include "quor_hal_dma_internal.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

struct ControlWordCase {
  const char* name;
  QuorHalDmaTransfer transfer;
  uint32_t control;
  uint32_t src_end;
  uint32_t dst_end;
};

// These are plain inputs; the functions under test do no range check on addresses.
constexpr uint32_t kMemory = 0x20001000;
constexpr uint32_t kDataRegister = 0x44000000;

class DmaControlTest : public testing::TestWithParam<ControlWordCase> {};

TEST_P(DmaControlTest, ControlWordAndEndPointers) {
  const ControlWordCase& c = GetParam();
  const QuorHalDmaTransfer& t = c.transfer;
  EXPECT_EQ(quor_hal_dma_control_word(&t), c.control);
  EXPECT_EQ(quor_hal_dma_end_address(t.src_address, t.count, t.src_width, t.src_increment),
            c.src_end);
  EXPECT_EQ(quor_hal_dma_end_address(t.dst_address, t.count, t.dst_width, t.dst_increment),
            c.dst_end);
}

// Example for FrameToPort, read with the layout in quor_hal_dma_internal.h: 0xC0003FF1 is cycle
// type 1 in bits 0..2, 1023 in bits 4..13 and 3 in bits 30..31 for the fixed destination, with the
// other fields 0. For WordsInMemory, 0xAA000032 is cycle type 2, a count field of 3 and the value
// 2 in each of the four width and increment fields. Its end pointers lie (4 − 1) << 2 = 12 bytes
// past each start.
INSTANTIATE_TEST_SUITE_P(
    Transfers, DmaControlTest,
    testing::Values(
        // A frame to a UART: bytes from incrementing memory to a fixed data register.
        ControlWordCase{
            "FrameToPort",
            {kMemory, kDataRegister, 1024, QuorHalDmaTransferTypeSimple, QuorHalDmaDataWidth8,
             QuorHalDmaDataWidth8, QuorHalDmaAddressIncrement8, QuorHalDmaAddressIncrementNone},
            0xC0003FF1,
            kMemory + 1023,
            kDataRegister},
        ControlWordCase{
            "FrameFromPort",
            {kDataRegister, kMemory, 1024, QuorHalDmaTransferTypeSimple, QuorHalDmaDataWidth8,
             QuorHalDmaDataWidth8, QuorHalDmaAddressIncrementNone, QuorHalDmaAddressIncrement8},
            0x0C003FF1,
            kDataRegister,
            kMemory + 1023},
        ControlWordCase{
            "OneByte",
            {kMemory, kDataRegister, 1, QuorHalDmaTransferTypeSimple, QuorHalDmaDataWidth8,
             QuorHalDmaDataWidth8, QuorHalDmaAddressIncrement8, QuorHalDmaAddressIncrementNone},
            0xC0000001,
            kMemory,
            kDataRegister},
        // Words between memory blocks: the end pointers step by the width.
        ControlWordCase{
            "WordsInMemory",
            {kMemory, kMemory + 0x100, 4, QuorHalDmaTransferTypeAuto, QuorHalDmaDataWidth32,
             QuorHalDmaDataWidth32, QuorHalDmaAddressIncrement32, QuorHalDmaAddressIncrement32},
            0xAA000032,
            kMemory + 12,
            kMemory + 0x100 + 12}),
    [](const testing::TestParamInfo<ControlWordCase>& info) { return info.param.name; });

struct ChannelCase {
  const char* name;
  std::function<void()> misuse;
};

class DmaMisuseTest : public testing::TestWithParam<ChannelCase> {};

TEST_P(DmaMisuseTest, IsAFailedCheck) {
  // The std::function is handed to Boot as it is, to run on the booted device.
  Boot<BootStage::HardwareLayer>(GetParam().misuse);
  talovar_test::RunExpectingCrash("quor_check failed");
}

// Channel 32 is one past the last of 32 channels. A null transfer fails the combined check in
// quor_hal_dma_init_channel.
INSTANTIATE_TEST_SUITE_P(
    Cases, DmaMisuseTest,
    testing::Values(
        ChannelCase{"CallbackOfChannel32", [] { quor_hal_dma_set_callback(32, nullptr, nullptr); }},
        ChannelCase{"ChannelWithoutTransfer", [] { quor_hal_dma_init_channel(3, nullptr); }}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return info.param.name; });

}  // namespace
