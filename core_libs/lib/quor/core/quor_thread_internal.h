// The thread record, shared by the files of the thread module only.
#pragma once

#include <rtos/freertos.h>

#include "quor/core/quor_string.h"
#include "quor/core/quor_thread.h"

// Thread-local storage slot of every task created here: its QuorThread*.
inline constexpr BaseType_t kQuorThreadTlsSlot = 2;

struct QuorThreadStdout {
  QuorThreadStdoutWriteCallback write_callback;
  QuorString* buffer;  // the current, unfinished line
  void* context;
};

struct QuorThreadStdin {
  QuorThreadStdinReadCallback read_callback;
  QuorString* unread_buffer;  // bytes given back, read before the callback's
  void* context;
};

struct QuorThread {
  // First member: the kernel's task handle is the record's own address.
  StaticTask_t container;
  StackType_t* stack_buffer;
  volatile QuorThreadState state;
  int32_t ret;
  QuorThreadCallback callback;
  void* context;
  QuorThreadStateCallback state_callback;
  void* state_context;
  QuorThreadSignalCallback signal_callback;
  void* signal_context;
  char* name;
  char* appid;
  QuorThreadPriority priority;
  size_t stack_size;
  size_t heap_size;  // allocation balance when the body returned (heap tracing only)
  QuorThreadStdout output;
  QuorThreadStdin input;
  bool is_service;
  bool heap_trace_enabled;
};

// The calling thread's record; crashes when the caller is not a QuorThread.
QuorThread* quor_thread_require_current();
