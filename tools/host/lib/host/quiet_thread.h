// Threads of the host library that leave the process's asynchronous signals (Ctrl-C, TERM, HUP,
// QUIT, PIPE, ...) to the program's own threads. A program that waits for a signal on one thread
// (a signalfd, sigwait) then gets it there, whenever the library's threads were started, and no
// signal handler ever runs on a library thread in the middle of its work.
#pragma once

#include <functional>
#include <thread>

namespace talovar::host {

// Starts `body` on a new thread with every asynchronous signal blocked. Faults (SEGV, BUS, ILL,
// FPE, ABRT, TRAP, SYS) stay deliverable. Call from any thread.
std::thread start_quiet_thread(std::function<void()> body);

}  // namespace talovar::host
