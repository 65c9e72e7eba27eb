// Bad memory accesses of code on the simulated CPU end in the device's fault report and a halt.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "hal_test_device.h"
#include "quor_hal/quor_hal_interrupt.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

#ifdef TALOVAR_SANITIZE
// In sanitizer builds, every memory-fault test skips itself before it does anything.
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "memory faults belong to the sanitizer in this build"
#else
#define SKIP_UNDER_SANITIZER() (void)0
#endif

// This is a volatile global, so the captureless lambdas can reach it and each read of it is really
// done.
volatile uintptr_t fault_address;

void read_at_fault_address() {
  // The volatile read makes the load happen even though its value is thrown away.
  const uint32_t value = *reinterpret_cast<volatile uint32_t*>(fault_address);
  (void)value;
}

// A page at a low fixed address that faults when touched.
void map_inaccessible_page(uintptr_t address) {
  // MAP_FIXED_NOREPLACE fails rather than replace an existing mapping, and PROT_NONE makes any
  // access to the page fault.
  void* page = mmap(reinterpret_cast<void*>(address), 4096, PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(page, reinterpret_cast<void*>(address));
}

struct AddressCase {
  const char* name;
  uintptr_t address;
  const char* message;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class MemoryFaultTest : public testing::TestWithParam<AddressCase> {};

TEST_P(MemoryFaultTest, ReportsByAddress) {
  SKIP_UNDER_SANITIZER();
  fault_address = GetParam().address;
  // Addresses below 0x100000 are read as they are; from that value up, a PROT_NONE page is mapped
  // there first. 0xFFFFC is the last word-aligned address below the limit, so it still expects the
  // null message.
  if (fault_address >= 0x100000) map_inaccessible_page(fault_address);
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_interrupt_init();
    read_at_fault_address();
  });
  // The crash path prefixes the handler's tag to the message given to quor_crash.
  talovar_test::RunExpectingCrash(std::string("[CRASH][ISR MemMgmt] ") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MemoryFaultTest,
    testing::Values(AddressCase{"Null", 0, "NULL pointer dereference"},
                    AddressCase{"MemberOfNull", 0x24, "NULL pointer dereference"},
                    AddressCase{"LastBelowLimit", 0xFFFFC, "NULL pointer dereference"},
                    AddressCase{"ProtectedRegion", 0x20000000, "MPU fault, possibly stack overflow"}),
    [](const testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

// Without quor_hal_interrupt_init, the same null read is reported by the hard fault handler
// instead.
TEST(FaultTest, BeforeTheFaultsAreEnabledAMemoryFaultIsAHardFault) {
  SKIP_UNDER_SANITIZER();
  fault_address = 0;
  Boot<BootStage::HardwareLayer>([] { read_at_fault_address(); });
  talovar_test::RunExpectingCrash("[CRASH][ISR HardFault] HardFault");
}

// noinline and the 512-byte volatile frame give each call real stack. A million frames would need
// more than 500 MB, so the test expects the stacking fault long before the depth guard is reached.
__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth > 1000000) return frame[0];
  return recurse(depth + 1) + frame[0];
}

TEST(FaultTest, StackOverflowIsReportedAsSuch) {
  SKIP_UNDER_SANITIZER();
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_interrupt_init();
    recurse(0);
  });
  talovar_test::RunExpectingCrash("MemManage fault, possibly stack overflow");
}

TEST(FaultTest, BusErrorPrintsCauseAndAddress) {
  SKIP_UNDER_SANITIZER();
  // A shared mapping past the end of its (empty) file raises a bus error when touched.
  constexpr uintptr_t kAddress = 0x30000000;
  const int fd = memfd_create("bus_error", 0);
  ASSERT_GE(fd, 0);
  // PROT_READ means the read passes the permission check, so only the page past the end of the
  // empty file raises the error.
  void* page = mmap(reinterpret_cast<void*>(kAddress), 4096, PROT_READ,
                    MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
  ASSERT_EQ(page, reinterpret_cast<void*>(kAddress));
  fault_address = kAddress;
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_interrupt_init();
    read_at_fault_address();
  });
  // Traced through BusFault_Handler: the red header, the line for bit 9, the address line and the
  // colour reset. No NULL line appears because the address is not 0. The crash banner for
  // quor_crash(nullptr) follows.
  talovar_test::RunExpectingCrash(
      "\r\n\033[0;31mBus fault:\r\n - precise data access\r\n -- at 0x30000000\r\n\033[0m\r\n"
      "\r\n\033[0;31m[CRASH][ISR BusFault] Fatal Error");
}

}  // namespace
