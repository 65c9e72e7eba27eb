// The CPU's execution contexts: one host thread each, exactly one holding the CPU at a time.
//
// A switch posts the next context's wake-up semaphore and waits on its own. A context that is
// deleted while parked is woken only to leave its host thread: it jumps back to the start of
// its thread function (skipping the kernel and firmware frames it was parked in, which hold no
// host resources at that point) and the thread ends.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine_state.h"
#include "sim/nvic.h"

namespace sim::detail {

namespace {

thread_local Context* this_context = nullptr;

constexpr uint8_t kStackPaint = 0xA5;
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(SIM_ADDRESS_SANITIZER)
constexpr uintptr_t kPaintMargin = 4096;
#else
constexpr uintptr_t kPaintMargin = 1024;
#endif
// Host stacks are generous: host frames are larger than the device's, and sanitizers add more.
#ifdef TALOVAR_SANITIZE
constexpr size_t kHostStackBytes = 4 * 1024 * 1024;
#else
constexpr size_t kHostStackBytes = 1024 * 1024;
#endif

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "sim: %s\n", what);
  std::abort();
}

// Paints the unused part of this thread's stack so the deepest use can be measured later.
__attribute__((noinline)) void paint_stack(Context* c) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* base = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  const uintptr_t low = reinterpret_cast<uintptr_t>(base) + 4096;  // above the guard area
  // Room below this frame for memset's own frames: painting over a frame in use ends the thread.
  // Under clang's AddressSanitizer they take more than 1 KB; elsewhere a smaller margin keeps
  // the shallow use of a small task measurable.
  const uintptr_t high = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - kPaintMargin;
  if (high <= low) return;
  std::memset(reinterpret_cast<void*>(low), kStackPaint, high - low);
  c->stack_low = low;
  c->stack_high = high;
}

void after_resume(Context* self) {
  if (self->discarded.load(std::memory_order_acquire)) std::longjmp(self->exit_jmp, 1);
}

// Interrupts raised while the switch that resumed this context charged its time: taken now, as
// the CPU takes what is pending on its way out of the switch.
void take_deferred_interrupts() {
  const auto& s = state();
  if (s.pending_count != 0 || s.pendsv) Machine::instance().nvic().service();
}

void* context_thread(void* arg) {
  auto* c = static_cast<Context*>(arg);
  this_context = c;
  prepare_fault_handling();
  paint_stack(c);
  c->go.acquire();
  if (!c->discarded.load(std::memory_order_acquire) && setjmp(c->exit_jmp) == 0) {
    take_deferred_interrupts();
    c->entry(c->arg);
    fatal("a CPU context returned from its entry function");
  }
  delete c;
  return nullptr;
}

}  // namespace

Context* current_context() { return this_context; }

Context* create_context(const std::string& name, void (*entry)(void*), void* arg) {
  auto* c = new Context();
  c->name = name;
  c->entry = entry;
  c->arg = arg;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kHostStackBytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (pthread_create(&thread, &attr, context_thread, c) != 0) fatal("cannot create a host thread");
  pthread_attr_destroy(&attr);
  return c;
}

void hand_over(Context* to) {
  Context* self = this_context;
  if (self == nullptr) fatal("a context switch from outside the CPU");
  if (to == self) return;
  state().running = to;
  to->go.release();
  self->go.acquire();
  after_resume(self);
  take_deferred_interrupts();
}

void exit_to(Context* to) {
  Context* self = this_context;
  state().running = to;
  to->go.release();
  std::longjmp(self->exit_jmp, 1);
}

void discard_context(Context* parked) {
  parked->discarded.store(true, std::memory_order_release);
  parked->go.release();
}

void pause_for_controller(StopReason reason) {
  auto& s = state();
  Context* self = this_context;
  s.stop = reason;
  s.in_run = false;
  s.controller.release();
  self->go.acquire();
  after_resume(self);
}

__attribute__((no_sanitize_address)) uint32_t stack_unused_bytes(const Context* c) {
  if (c->stack_high <= c->stack_low) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(c->stack_low);
  const auto* end = reinterpret_cast<const uint8_t*>(c->stack_high);
  const uint8_t* q = p;
  // Word by word first (the painted area starts page-aligned): `top` asks for every task.
  constexpr uint64_t kPaintWord = 0x0101010101010101ull * kStackPaint;
  while (q + sizeof(uint64_t) <= end && *reinterpret_cast<const uint64_t*>(q) == kPaintWord) {
    q += sizeof(uint64_t);
  }
  while (q < end && *q == kStackPaint) ++q;
  return static_cast<uint32_t>(q - p);
}

}  // namespace sim::detail
