/*
 * Starts a test's child program with fork and execv, with one chosen output stream on a pipe read
 * through a FILE and, optionally, standard input on a pipe; it then reads, feeds, waits for or
 * kills the child. start_child fills the input pipe completely before the fork, while
 * start_child_with_input keeps the write end in the returned ChildProcess for type and end_input.
 * Both wait_for_exit and stop reap the child and set pid to -1, so a later stop leaves it alone.
 */
#include "child_process.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace system_test {

namespace {
using namespace std::chrono_literals;
constexpr auto kGenerous = 60s;
}  // namespace

int ChildProcess::wait_for_exit() {
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  int status = 0;
  // Polls every 10 ms instead of blocking, so a hung child is killed and gives -1 after 60 s. A
  // child ended by a signal also gives -1.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      pid = -1;
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::type(const std::string& keys) {
  if (in >= 0) [[maybe_unused]] const ssize_t written = ::write(in, keys.data(), keys.size());
}

void ChildProcess::end_input() {
  if (in >= 0) ::close(in);
  in = -1;
}

void ChildProcess::stop() {
  end_input();
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  if (out != nullptr) std::fclose(out);
  out = nullptr;
}

// fread returns 0 only at end of file, which comes once every holder of the pipe's write end has
// closed it, normally when the child exits.
std::string ChildProcess::read_all() {
  std::string text;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
  return text;
}

std::string ChildProcess::line_starting(const std::string& prefix) {
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
    std::string line(buffer);
    // rfind at position 0 matches only at the line's start, and the trailing CR and LF are cut
    // off. A line longer than 511 bytes arrives in pieces, each tested on its own.
    if (line.rfind(prefix, 0) == 0) return line.substr(0, line.find_last_not_of("\r\n") + 1);
  }
  return {};
}

namespace {

// Runs `program` with `stdin_fd` (unless -1) as its standard input; `capture` comes back on a pipe.
ChildProcess spawn(const char* program, const std::vector<std::string>& args, int capture,
                   int stdin_fd) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (stdin_fd >= 0) {
      ::dup2(stdin_fd, STDIN_FILENO);
      ::close(stdin_fd);
    }
    ::dup2(fds[1], capture);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<std::string> copies = args;
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (stdin_fd >= 0) ::close(stdin_fd);
  return ChildProcess{pid, ::fdopen(fds[0], "r")};
}

}  // namespace

ChildProcess start_child(const char* program, const std::vector<std::string>& args, int capture,
                         const std::string* input) {
  int in[2] = {-1, -1};
  if (input != nullptr) {
    // Small texts only: all of it goes into the pipe before the child starts.
    if (::pipe(in) != 0) return {};
    if (::write(in[1], input->data(), input->size()) != static_cast<ssize_t>(input->size())) {
      return {};
    }
    ::close(in[1]);
  }
  return spawn(program, args, capture, in[0]);
}

ChildProcess start_child_with_input(const char* program, const std::vector<std::string>& args,
                                    int capture) {
  // The test's end must not leak into the child, or the child would never see the input end.
  int in[2];
  // dup2 onto standard input drops close-on-exec for that copy, so at execv the child loses only
  // its copy of the write end.
  if (::pipe2(in, O_CLOEXEC) != 0) return {};
  ChildProcess child = spawn(program, args, capture, in[0]);
  child.in = in[1];
  return child;
}

}  // namespace system_test
