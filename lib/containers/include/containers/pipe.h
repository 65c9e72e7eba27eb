// Pipes: a bidirectional, in-memory byte channel with exactly two ends.
//
// Whatever one end sends, the other end receives, in order, in both directions at once. Each end
// is a `PipeSide` owned by whoever holds it; freeing one end leaves the other Broken, and freeing
// the second destroys the pipe. An end can become the calling thread's standard input and
// output, and can be attached to an event loop so that its owner is called back when data
// arrives, when space is freed, or when the other end is gone.
//
// Each direction is one stream buffer with one writer and one reader: an end must not be written
// from two threads at once, nor read from two threads at once. The two ends may be used, and
// freed, from different threads. Threads only. Misuse (null ends, the attachment rules below)
// crashes; a broken pipe is not an error: send and receive return short counts.
#pragma once

#include <stddef.h>

#include "quor/core/quor_event_loop.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  PipeRoleAlice = 0,
  PipeRoleBob = 1,
} PipeRole;

typedef enum {
  PipeStateOpen = 0,
  PipeStateBroken = 1,
} PipeState;

// The buffer one end receives from.
typedef struct {
  size_t capacity;       // bytes (non-zero)
  size_t trigger_level;  // bytes that must be waiting before a blocked reader wakes
} PipeSideReceiveSettings;

typedef struct PipeSide PipeSide;

typedef struct {
  PipeSide* alices_side;
  PipeSide* bobs_side;
} PipeSideBundle;

// Event-loop callbacks; run in the loop's thread with the end and the callback context.
typedef void (*PipeSideDataArrivedCallback)(PipeSide* pipe, void* context);
typedef void (*PipeSideSpaceFreedCallback)(PipeSide* pipe, void* context);
typedef void (*PipeSideBrokenCallback)(PipeSide* pipe, void* context);

// A new open pipe. Bob receives from a buffer made with `bob`, Alice from one made with `alice`.
// Both ends start detached, with no callbacks and a null context. Free each end with `pipe_free`.
PipeSideBundle pipe_alloc_ex(PipeSideReceiveSettings alice, PipeSideReceiveSettings bob);
// `pipe_alloc_ex` with the same settings for both directions.
PipeSideBundle pipe_alloc(size_t capacity, size_t trigger_level);

// Frees one end, which must be detached from any event loop. The other end reports Broken from
// now on (its broken callback becomes due) but can still read what was sent before. Freeing the
// second end frees the buffers and everything shared. The ends may be freed concurrently.
void pipe_free(PipeSide* pipe);

PipeState pipe_state(PipeSide* pipe);

// Writes all `length` bytes, blocking while the other end's buffer is full. Returns the number
// written, which is short only if the pipe is broken; a broken pipe still takes bytes while its
// buffer has room, and returns at once when it has none. Returns 0 at once for length 0.
size_t pipe_send(PipeSide* pipe, const void* data, size_t length);
// Reads exactly `length` bytes, blocking until they came. Returns the number read, which is short
// only if the pipe is broken and nothing more is waiting. Returns 0 at once for length 0.
size_t pipe_receive(PipeSide* pipe, void* data, size_t length);

// Bytes waiting to be received at this end, and free bytes in the buffer it sends into.
size_t pipe_bytes_available(PipeSide* pipe);
size_t pipe_spaces_available(PipeSide* pipe);

// Makes the end the calling thread's standard output (through `pipe_send`) and standard input
// (through `pipe_receive`, which ignores the read timeout and blocks until the bytes came or the
// pipe is broken). The calling thread must be a QuorThread. Undo by clearing the thread's stdio
// callbacks.
void pipe_install_as_stdio(PipeSide* pipe);

// Records the loop the end's callbacks run on. The end must be detached and the loop non-null.
// Order for an event-driven owner: attach, set the context, set the callbacks; to finish,
// detach, then free. Both ends of one pipe may be attached to the same loop.
void pipe_attach_to_event_loop(PipeSide* pipe, QuorEventLoop* event_loop);
// Removes every subscription of the end from its loop. The end must be attached; call it in the
// loop's thread. Callbacks stay stored but are not called until set again after an attach.
void pipe_detach_from_event_loop(PipeSide* pipe);

void pipe_set_callback_context(PipeSide* pipe, void* context);

// Each replaces the end's previous callback of that kind; null only removes it. The end must be
// attached; call them in the loop's thread. `event` may carry only QuorEventLoopEventFlagEdge
// and QuorEventLoopEventFlagOnce, no direction. Without the edge flag a callback is called again
// and again while its condition holds:
// - data arrived: bytes are waiting at this end;
// - space freed: the buffer this end sends into has room;
// - broken: the other end has been freed (never for this end's own freeing).
void pipe_set_data_arrived_callback(PipeSide* pipe, PipeSideDataArrivedCallback callback,
                                    QuorEventLoopEvent event);
void pipe_set_space_freed_callback(PipeSide* pipe, PipeSideSpaceFreedCallback callback,
                                   QuorEventLoopEvent event);
void pipe_set_broken_callback(PipeSide* pipe, PipeSideBrokenCallback callback,
                              QuorEventLoopEvent event);

#ifdef __cplusplus
}
#endif
