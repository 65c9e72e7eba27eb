#include "host/quiet_thread.h"

#include <pthread.h>
#include <signal.h>

namespace talovar::host {
namespace {

// A new thread inherits its creator's mask: block for the start, restore ours after it (also
// when the start throws).
class BlockedForStart {
 public:
  BlockedForStart() {
    sigset_t quiet;
    sigfillset(&quiet);
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&quiet, fault);
    pthread_sigmask(SIG_BLOCK, &quiet, &previous_);
  }
  ~BlockedForStart() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BlockedForStart(const BlockedForStart&) = delete;
  BlockedForStart& operator=(const BlockedForStart&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

std::thread start_quiet_thread(std::function<void()> body) {
  const BlockedForStart blocked;
  return std::thread(std::move(body));
}

}  // namespace talovar::host
