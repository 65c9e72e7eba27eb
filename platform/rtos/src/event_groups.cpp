// Event groups: 24 bits that tasks wait on, for any or all of a set.
#include "kernel.h"

namespace kernel {
namespace {

// The top eight bits are reserved, so set, clear and wait all assert that none of them is used,
// leaving 24 bits for tasks; a value such as 0x01000000 trips the assertion.
constexpr EventBits_t kControlBits = 0xFF000000u;

// Lives on the heap: the caller's static buffer holds only a pointer to it, which group_of reads
// back and vEventGroupDelete sets to null.
struct EventGroup {
  EventBits_t bits = 0;
  WaitList waiters;
};

// The handle is the caller's buffer, whose first word points at the group; the second assertion
// catches use of a deleted group.
EventGroup* group_of(EventGroupHandle_t handle) {
  KASSERT(handle != nullptr);
  EventGroup* g = *reinterpret_cast<EventGroup**>(handle);
  KASSERT(g != nullptr);
  return g;
}

// For bits 0b0110 and wanted 0b0011: all gives (0b0010 == 0b0011), false; any gives (0b0010 != 0),
// true.
bool satisfied(EventBits_t bits, EventBits_t wanted, bool all) {
  return all ? (bits & wanted) == wanted : (bits & wanted) != 0;
}

// Runs later, in the task that serves pended function calls, so the set can wake tasks and preempt
// like a call from a task.
void set_bits_deferred(void* group, uint32_t bits) {
  xEventGroupSetBits(static_cast<EventGroupHandle_t>(group), bits);
}

void clear_bits_deferred(void* group, uint32_t bits) {
  xEventGroupClearBits(static_cast<EventGroupHandle_t>(group), bits);
}

}  // namespace
}  // namespace kernel

using namespace kernel;

extern "C" {

EventGroupHandle_t xEventGroupCreateStatic(StaticEventGroup_t* buffer) {
  KASSERT(buffer != nullptr);
  *reinterpret_cast<EventGroup**>(buffer) = new EventGroup();
  return reinterpret_cast<EventGroupHandle_t>(buffer);
}

// Every waiter is tested against the bits after the OR and before any clearing, so two waiters on
// the same bit both wake even if one clears it. With bits 0, setting 0x3, A waiting on 0x1 with
// clear and B on 0x2 without: both wake seeing 0x3, then 0x1 is cleared and 0x2 is returned.
EventBits_t xEventGroupSetBits(EventGroupHandle_t group, EventBits_t bits) {
  KASSERT((bits & kControlBits) == 0);
  EventGroup* g = group_of(group);
  g->bits |= bits;
  EventBits_t to_clear = 0;
  bool urgent = false;
  const auto waiters = g->waiters.tasks();  // waking edits the list
  for (Task* t : waiters) {
    if (!satisfied(g->bits, t->wait_bits, t->wait_all)) continue;
    if (t->wait_clear) to_clear |= t->wait_bits;
    t->wait_result = g->bits;
    urgent |= wake(t);
  }
  g->bits &= ~to_clear;
  preempt_if(urgent);
  return g->bits;
}

// Bits are not set here: the set is queued, and the return value only says whether the call could
// be pended.
BaseType_t xEventGroupSetBitsFromISR(EventGroupHandle_t group, EventBits_t bits,
                                     BaseType_t* higher_priority_task_woken) {
  return xTimerPendFunctionCallFromISR(set_bits_deferred, group, bits, higher_priority_task_woken);
}

EventBits_t xEventGroupClearBits(EventGroupHandle_t group, EventBits_t bits) {
  KASSERT((bits & kControlBits) == 0);
  EventGroup* g = group_of(group);
  const EventBits_t old = g->bits;
  g->bits &= ~bits;
  return old;
}

// No woken flag is passed, because clearing bits wakes no task.
BaseType_t xEventGroupClearBitsFromISR(EventGroupHandle_t group, EventBits_t bits) {
  return xTimerPendFunctionCallFromISR(clear_bits_deferred, group, bits, nullptr);
}

// Returns at once when the condition already holds or no wait is allowed, clearing only if the
// condition held. Otherwise the condition is stored in the task so that xEventGroupSetBits can
// test and clear for it.
EventBits_t xEventGroupWaitBits(EventGroupHandle_t group, EventBits_t bits_to_wait_for,
                                BaseType_t clear_on_exit, BaseType_t wait_for_all,
                                TickType_t ticks_to_wait) {
  KASSERT(bits_to_wait_for != 0 && (bits_to_wait_for & kControlBits) == 0);
  KASSERT(!rtos_port::in_isr());
  EventGroup* g = group_of(group);
  const bool all = wait_for_all != pdFALSE;
  const bool clear = clear_on_exit != pdFALSE;
  if (satisfied(g->bits, bits_to_wait_for, all) || ticks_to_wait == 0) {
    const EventBits_t result = g->bits;
    if (clear && satisfied(result, bits_to_wait_for, all)) g->bits &= ~bits_to_wait_for;
    return result;
  }
  Task* t = k().current;
  t->wait_bits = bits_to_wait_for;
  t->wait_all = all;
  t->wait_clear = clear;
  // When woken, the result is the bits seen at the moment of waking, before xEventGroupSetBits
  // cleared any; that clearing has already been done for this task.
  if (block_current(&g->waiters, ticks_to_wait, "event group", group)) return t->wait_result;
  // Timed out: the bits may have been set meanwhile without waking us (deferred set).
  const EventBits_t result = g->bits;
  if (clear && satisfied(result, bits_to_wait_for, all)) g->bits &= ~bits_to_wait_for;
  return result;
}

EventBits_t xEventGroupGetBits(EventGroupHandle_t group) { return group_of(group)->bits; }
EventBits_t xEventGroupGetBitsFromISR(EventGroupHandle_t group) { return group_of(group)->bits; }

// Waiters are woken with a result of 0, so their waits return no bits. Nulling the buffer's
// pointer makes later use of the handle fail group_of's assertion.
void vEventGroupDelete(EventGroupHandle_t group) {
  EventGroup* g = group_of(group);
  // Tasks still waiting are released with no bits, as the group is gone.
  const auto waiters = g->waiters.tasks();
  bool urgent = false;
  for (Task* t : waiters) {
    t->wait_result = 0;
    urgent |= wake(t);
  }
  *reinterpret_cast<EventGroup**>(group) = nullptr;
  delete g;
  preempt_if(urgent);
}

}  // extern "C"
