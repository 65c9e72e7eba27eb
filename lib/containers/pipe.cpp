#include "containers/pipe.h"

#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_mutex.h"
#include "quor/core/quor_semaphore.h"
#include "quor/core/quor_stream_buffer.h"
#include "quor/core/quor_thread.h"

namespace {

// A blocked send or receive looks at the pipe's state at least this often, so a thread waiting
// on a pipe notices within that time that the other end is gone.
constexpr uint32_t kStateCheckPeriodMs = 100;

}  // namespace

// Shared by both ends; the last end to be freed frees it.
struct PipeShared {
  // Each end's broken signal: one count while both ends live; both are taken by the first free,
  // so the surviving end's semaphore becomes releasable (Out) and its broken callback due.
  QuorSemaphore* instance_count;  // Alice's
  QuorSemaphore* bobs_instance_count;
  QuorMutex* state_transition;  // serialises the freeing of the two ends
  bool force_broken;            // read atomically; nothing sets it today
  int sides_alive;
};

struct PipeSide {
  PipeRole role;
  PipeShared* shared;
  QuorStreamBuffer* sending;
  QuorStreamBuffer* receiving;
  QuorEventLoop* event_loop;
  void* callback_context;
  PipeSideDataArrivedCallback on_data_arrived;
  PipeSideSpaceFreedCallback on_space_freed;
  PipeSideBrokenCallback on_pipe_broken;
  QuorWait state_check_period;
};

namespace {

PipeSide* side_alloc(PipeRole role, PipeShared* shared, QuorStreamBuffer* sending,
                     QuorStreamBuffer* receiving) {
  auto* side = static_cast<PipeSide*>(malloc(sizeof(PipeSide)));
  side->role = role;
  side->shared = shared;
  side->sending = sending;
  side->receiving = receiving;
  side->state_check_period = quor_ms_to_ticks(kStateCheckPeriodMs);
  return side;
}

QuorSemaphore* own_broken_signal(PipeSide* pipe) {
  return pipe->role == PipeRoleAlice ? pipe->shared->instance_count
                                     : pipe->shared->bobs_instance_count;
}

void unsubscribe_if_subscribed(QuorEventLoop* loop, QuorEventLoopObject* object) {
  if (quor_event_loop_is_subscribed(loop, object)) quor_event_loop_unsubscribe(loop, object);
}

void check_flags_only(QuorEventLoopEvent event) {
  quor_check((event & QuorEventLoopEventMask) == 0);
}

void data_arrived_trampoline(QuorEventLoopObject* /*object*/, void* context) {
  quor_check(context);
  auto* pipe = static_cast<PipeSide*>(context);
  if (pipe->on_data_arrived) pipe->on_data_arrived(pipe, pipe->callback_context);
}

void space_freed_trampoline(QuorEventLoopObject* /*object*/, void* context) {
  quor_check(context);
  auto* pipe = static_cast<PipeSide*>(context);
  if (pipe->on_space_freed) pipe->on_space_freed(pipe, pipe->callback_context);
}

void broken_trampoline(QuorEventLoopObject* /*object*/, void* context) {
  quor_check(context);
  auto* pipe = static_cast<PipeSide*>(context);
  if (pipe->on_pipe_broken) pipe->on_pipe_broken(pipe, pipe->callback_context);
}

void stdout_write(const char* data, size_t size, void* context) {
  pipe_send(static_cast<PipeSide*>(context), data, size);
}

size_t stdin_read(char* buffer, size_t size, QuorWait /*timeout*/, void* context) {
  return pipe_receive(static_cast<PipeSide*>(context), buffer, size);
}

}  // namespace

extern "C" {

PipeSideBundle pipe_alloc_ex(PipeSideReceiveSettings alice, PipeSideReceiveSettings bob) {
  auto* shared = static_cast<PipeShared*>(malloc(sizeof(PipeShared)));
  shared->instance_count = quor_semaphore_alloc(1, 1);
  shared->bobs_instance_count = quor_semaphore_alloc(1, 1);
  shared->state_transition = quor_mutex_alloc(QuorMutexTypeNormal);
  shared->force_broken = false;
  shared->sides_alive = 2;

  QuorStreamBuffer* to_bob = quor_stream_buffer_alloc(bob.capacity, bob.trigger_level);
  QuorStreamBuffer* to_alice = quor_stream_buffer_alloc(alice.capacity, alice.trigger_level);
  return PipeSideBundle{
      side_alloc(PipeRoleAlice, shared, to_bob, to_alice),
      side_alloc(PipeRoleBob, shared, to_alice, to_bob),
  };
}

PipeSideBundle pipe_alloc(size_t capacity, size_t trigger_level) {
  const PipeSideReceiveSettings settings = {capacity, trigger_level};
  return pipe_alloc_ex(settings, settings);
}

void pipe_free(PipeSide* pipe) {
  quor_check(pipe);
  quor_check(pipe->event_loop == nullptr);
  PipeShared* shared = pipe->shared;
  quor_check(quor_mutex_acquire(shared->state_transition, QuorWaitForever) == QuorStatusOk);
  // The second end to be freed finds both already taken; that is expected.
  quor_semaphore_acquire(shared->instance_count, 0);
  quor_semaphore_acquire(shared->bobs_instance_count, 0);
  shared->sides_alive--;
  if (shared->sides_alive > 0) {
    quor_check(quor_mutex_release(shared->state_transition) == QuorStatusOk);
    free(pipe);
    return;
  }
  quor_stream_buffer_free(pipe->sending);
  quor_stream_buffer_free(pipe->receiving);
  quor_semaphore_free(shared->instance_count);
  quor_semaphore_free(shared->bobs_instance_count);
  quor_check(quor_mutex_release(shared->state_transition) == QuorStatusOk);
  quor_mutex_free(shared->state_transition);
  free(shared);
  free(pipe);
}

PipeState pipe_state(PipeSide* pipe) {
  quor_check(pipe);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  const bool forced = __atomic_load_n(&pipe->shared->force_broken, __ATOMIC_SEQ_CST);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (forced) return PipeStateBroken;
  return quor_semaphore_get_count(pipe->shared->instance_count) == 1 ? PipeStateOpen
                                                                     : PipeStateBroken;
}

size_t pipe_send(PipeSide* pipe, const void* data, size_t length) {
  quor_check(pipe);
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t sent = 0;
  while (sent < length) {
    // The kernel's send waits until everything asked for fits: ask for what fits now, or, with a
    // full buffer, for the first byte of room.
    const size_t room = quor_stream_buffer_spaces_available(pipe->sending);
    // Full and broken: no one will ever make room, so waiting a state check period is waste
    // (and a shell echoing its last keys into it would take that long per key).
    if (room == 0 && pipe_state(pipe) == PipeStateBroken) break;
    const size_t chunk = room == 0 ? 1 : (length - sent < room ? length - sent : room);
    const size_t written =
        quor_stream_buffer_send(pipe->sending, bytes + sent, chunk, pipe->state_check_period);
    if (written > 0) {
      sent += written;
    } else if (pipe_state(pipe) == PipeStateBroken) {
      break;
    }
  }
  return sent;
}

size_t pipe_receive(PipeSide* pipe, void* data, size_t length) {
  quor_check(pipe);
  auto* bytes = static_cast<uint8_t*>(data);
  size_t received = 0;
  while (received < length) {
    const size_t read = quor_stream_buffer_receive(pipe->receiving, bytes + received,
                                                   length - received, pipe->state_check_period);
    if (read > 0) {
      received += read;
    } else if (pipe_state(pipe) == PipeStateBroken) {
      // Bytes sent just before the other end went away may have arrived meanwhile.
      if (quor_stream_buffer_bytes_available(pipe->receiving) == 0) break;
    }
  }
  return received;
}

size_t pipe_bytes_available(PipeSide* pipe) {
  quor_check(pipe);
  return quor_stream_buffer_bytes_available(pipe->receiving);
}

size_t pipe_spaces_available(PipeSide* pipe) {
  quor_check(pipe);
  return quor_stream_buffer_spaces_available(pipe->sending);
}

void pipe_install_as_stdio(PipeSide* pipe) {
  quor_check(pipe);
  quor_thread_set_stdout_callback(stdout_write, pipe);
  quor_thread_set_stdin_callback(stdin_read, pipe);
}

void pipe_attach_to_event_loop(PipeSide* pipe, QuorEventLoop* event_loop) {
  quor_check(pipe);
  quor_check(event_loop);
  quor_check(pipe->event_loop == nullptr);
  pipe->event_loop = event_loop;
}

void pipe_detach_from_event_loop(PipeSide* pipe) {
  quor_check(pipe);
  quor_check(pipe->event_loop);
  unsubscribe_if_subscribed(pipe->event_loop, pipe->receiving);
  unsubscribe_if_subscribed(pipe->event_loop, pipe->sending);
  unsubscribe_if_subscribed(pipe->event_loop, own_broken_signal(pipe));
  pipe->event_loop = nullptr;
}

void pipe_set_callback_context(PipeSide* pipe, void* context) {
  quor_check(pipe);
  pipe->callback_context = context;
}

void pipe_set_data_arrived_callback(PipeSide* pipe, PipeSideDataArrivedCallback callback,
                                    QuorEventLoopEvent event) {
  quor_check(pipe);
  quor_check(pipe->event_loop);
  check_flags_only(event);
  unsubscribe_if_subscribed(pipe->event_loop, pipe->receiving);
  pipe->on_data_arrived = callback;
  if (callback) {
    quor_event_loop_subscribe_stream_buffer(pipe->event_loop, pipe->receiving,
                                            event | QuorEventLoopEventIn,
                                            data_arrived_trampoline, pipe);
  }
}

void pipe_set_space_freed_callback(PipeSide* pipe, PipeSideSpaceFreedCallback callback,
                                   QuorEventLoopEvent event) {
  quor_check(pipe);
  quor_check(pipe->event_loop);
  check_flags_only(event);
  unsubscribe_if_subscribed(pipe->event_loop, pipe->sending);
  pipe->on_space_freed = callback;
  if (callback) {
    quor_event_loop_subscribe_stream_buffer(pipe->event_loop, pipe->sending,
                                            event | QuorEventLoopEventOut, space_freed_trampoline,
                                            pipe);
  }
}

void pipe_set_broken_callback(PipeSide* pipe, PipeSideBrokenCallback callback,
                              QuorEventLoopEvent event) {
  quor_check(pipe);
  quor_check(pipe->event_loop);
  check_flags_only(event);
  QuorSemaphore* signal = own_broken_signal(pipe);
  unsubscribe_if_subscribed(pipe->event_loop, signal);
  pipe->on_pipe_broken = callback;
  if (callback) {
    // Releasable (Out) only once the other end took it in pipe_free.
    quor_event_loop_subscribe_semaphore(pipe->event_loop, signal, event | QuorEventLoopEventOut,
                                        broken_trampoline, pipe);
  }
}

}  // extern "C"
