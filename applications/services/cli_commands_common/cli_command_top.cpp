// The `top` command: threads, their CPU shares and stacks, and the heap.
#include <stdio.h>

#include "cli/args.h"
#include "cli_commands_common/cli_commands.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_thread_list.h"

namespace {

// Used when the argument is missing or does not parse as an integer.
constexpr int kDefaultIntervalMs = 1000;

void print_snapshot(QuorThreadList* list, uint32_t tick, bool home) {
  // Moving the cursor to row 1, column 1 makes each refresh overwrite the previous table in place.
  // The "\033[0K" at each line end erases what a longer earlier line left behind, and the closing
  // "\033[0J" erases everything below the table.
  if (home) printf("\033[1;1H");
  // Whole seconds since boot. For example, tick 3,723,000 at 1000 Hz gives 3723 s, printed as
  // 1h2m3s. Hours do not wrap at 24.
  const uint32_t seconds = tick / quor_kernel_get_tick_frequency();
  // The ISR share from the thread list is a fraction, so it is scaled by 100 to print as a
  // percentage.
  printf("Threads: %zu, ISR Time: %0.2f%%, Uptime: %luh%lum%lus\033[0K\r\n",
         quor_thread_list_size(list),
         static_cast<double>(quor_thread_list_get_isr_time(list) * 100.0f),
         static_cast<unsigned long>(seconds / 3600), static_cast<unsigned long>(seconds / 60 % 60),
         static_cast<unsigned long>(seconds % 60));
  printf("Heap: total %zu, free %zu, minimum %zu, max block %zu\033[0K\r\n\033[0K\r\n",
         memmgr_get_total_heap(), memmgr_get_free_heap(), memmgr_get_minimum_free_heap(),
         memmgr_heap_get_max_free_block());
  printf("%-17s %-20s %-10s %5s %12s %6s %10s %7s %5s\033[0K\r\n", "AppID", "Name", "State", "Prio",
         "Stack start", "Stack", "Stack Min", "Heap", "%CPU");
  // The size is read again on each pass, so rows follow the list as enumerated for this snapshot.
  for (size_t i = 0; i < quor_thread_list_size(list); ++i) {
    const QuorThreadListItem* item = quor_thread_list_get_at(list, i);
    printf("%-17s %-20s %-10s %5d   0x%08lx %6lu %10lu %7zu %5.1f\033[0K\r\n", item->app_id,
           item->name, item->state, static_cast<int>(item->priority),
           static_cast<unsigned long>(item->stack_address),
           static_cast<unsigned long>(item->stack_size),
           static_cast<unsigned long>(item->stack_min_free), item->heap,
           static_cast<double>(item->cpu));
  }
  printf("\033[0J");
  quor_thread_stdout_flush();
}

}  // namespace

extern "C" void cli_command_top(PipeSide* pipe, QuorString* args, void* /*context*/) {
  int interval = kDefaultIntervalMs;
  // A failed parse keeps the default. A negative interval is accepted as given.
  if (!args_read_int_and_trim(args, &interval)) interval = kDefaultIntervalMs;

  QuorThreadList* list = quor_thread_list_alloc();
  // The pipe is checked before every snapshot, so a Ctrl+C already waiting stops the command
  // before anything is printed.
  while (!cli_is_pipe_broken_or_is_etx_next_char(pipe)) {
    // The tick is taken before enumeration so the uptime belongs to the snapshot's start.
    const uint32_t tick = quor_get_tick();
    quor_thread_enumerate(list);
    // Only 0 skips the cursor-home sequence. A negative interval still homes the cursor, then
    // stops after one snapshot.
    print_snapshot(list, tick, interval != 0);
    if (interval <= 0) break;
    // Checked every 100 ms while waiting, however long the interval.
    if (cli_wait_for_etx_or_broken(pipe, static_cast<uint32_t>(interval))) break;
  }
  // Reached on every exit path.
  quor_thread_list_free(list);
}
