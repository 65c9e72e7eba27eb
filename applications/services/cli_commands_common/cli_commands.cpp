/*
 * Four one-shot shell commands that only print to standard output: the argument string, the uptime
 * split into days, hours, minutes and seconds, heap and pool figures from the memory manager, and
 * a listing of free heap blocks. None of them reads the pipe, and none waits.
 */
#include "cli_commands_common/cli_commands.h"

#include <stdio.h>

#include "quor/core/quor_kernel.h"
#include "quor/core/quor_memmgr.h"

extern "C" {

void cli_command_echo(PipeSide* /*pipe*/, QuorString* args, void* /*context*/) {
  printf("%s\r\n", quor_string_get_cstr(args));
}

void cli_command_uptime(PipeSide* /*pipe*/, QuorString* /*args*/, void* /*context*/) {
  const uint32_t frequency = quor_kernel_get_tick_frequency();
  // A zero tick frequency prints a zero uptime instead of dividing by zero.
  const uint32_t seconds = frequency ? quor_get_tick() / frequency : 0;
  // For example, 93784 s gives 93784/86400 = 1 day, 93784/3600 = 26 % 24 = 2 h, 1563 % 60 = 3 min
  // and 4 s, so "01d 02h 03m 04s". The line ends without a line break.
  printf("Uptime: %02lud %02luh %02lum %02lus", static_cast<unsigned long>(seconds / 86400),
         static_cast<unsigned long>(seconds / 3600 % 24),
         static_cast<unsigned long>(seconds / 60 % 60), static_cast<unsigned long>(seconds % 60));
}

// The figures come in a fixed order that the tests match line by line.
void cli_command_free(PipeSide* /*pipe*/, QuorString* /*args*/, void* /*context*/) {
  printf("Free heap size: %zu\r\n", memmgr_get_free_heap());
  printf("Total heap size: %zu\r\n", memmgr_get_total_heap());
  printf("Minimum heap size: %zu\r\n", memmgr_get_minimum_free_heap());
  printf("Maximum heap block: %zu\r\n", memmgr_heap_get_max_free_block());
  printf("Pool free: %zu\r\n", memmgr_pool_get_free());
  printf("Maximum pool block: %zu\r\n", memmgr_pool_get_max_block());
}

void cli_command_free_blocks(PipeSide* /*pipe*/, QuorString* /*args*/, void* /*context*/) {
  memmgr_heap_printf_free_blocks();
}

}  // extern "C"
