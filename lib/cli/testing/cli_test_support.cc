/*
 * Implements the command-line test helpers. Boot starts a reaper thread before the test body so
 * the threads a test creates can be joined. Terminal moves bytes through its pipe end while
 * virtual time advances. ShellSession builds a pipe, gives one end to a new shell and keeps the
 * other as the terminal. A session that is never joined is hung up before it is joined, so a shell
 * still waiting for input sees a broken pipe and ends by itself.
 */
#include "cli_test_support.h"

#include <gtest/gtest.h>

#include <utility>

#include "firmware_fixture.h"
#include "firmware_test.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_thread.h"

namespace cli_test {
namespace {

int32_t Reap(void*) {
  quor_thread_scrub();
  return 0;
}

// The context is the session's own motd_text_ member, so the text lives as long as the shell that
// prints it.
void PrintMotd(void* context) {
  const auto* text = static_cast<const std::string*>(context);
  quor_thread_stdout_write(text->data(), text->size());
}

}  // namespace

void Boot(std::function<void()> body) {
  talovar_test::Boot<talovar_test::BootStage::CoreRuntime>([body = std::move(body)] {
    quor_thread_start(quor_thread_alloc_ex("Reaper", 2048, Reap, nullptr));
    body();
  });
}

void RunToEnd(uint64_t span) { talovar_test::RunToEnd(span); }

void RunExpectingCrash(const std::string& message) {
  talovar_test::RunExpectingCrash(message, 60 * sim::kSec);
}

std::string Log() { return talovar_test::Log(); }

void Terminal::Type(std::string_view keys) {
  EXPECT_EQ(pipe_send(side_, keys.data(), keys.size()), keys.size());
}

std::string Terminal::Read(uint32_t ticks) {
  std::string text;
  auto drain = [&] {
    // The bytes counted here have already arrived, so the receive of exactly that many returns
    // without waiting; the second resize trims the string to the count actually read.
    while (size_t waiting = pipe_bytes_available(side_)) {
      const size_t at = text.size();
      text.resize(at + waiting);
      text.resize(at + pipe_receive(side_, text.data() + at, waiting));
    }
  };
  // Each tick of delay lets the shell thread run and produce output; the final drain picks up
  // whatever it wrote during the last tick.
  for (uint32_t i = 0; i < ticks; ++i) {
    drain();
    quor_delay_tick(1);
  }
  drain();
  return text;
}

std::string Terminal::Enter(std::string_view keys, uint32_t ticks) {
  Type(keys);
  return Read(ticks);
}

ShellSession::ShellSession(CliRegistry* registry, const char* prompt, std::string motd_text)
    : shell_(nullptr), terminal_(nullptr), motd_text_(std::move(motd_text)) {
  PipeSideBundle pipe = pipe_alloc(1024, 1);
  // Alice's end is the user's terminal and Bob's end goes to the shell.
  terminal_ = Terminal(pipe.alices_side);
  shell_ = cli_shell_alloc(PrintMotd, &motd_text_, pipe.bobs_side, registry, nullptr);
  if (prompt) cli_shell_set_prompt(shell_, prompt);
  cli_shell_free_pipe_on_exit(shell_);
  cli_shell_start(shell_);
  greeting_ = terminal_.Read();
}

// Hanging up before joining makes the shell's blocked read report a broken pipe, so the join
// cannot wait forever; after a join by the test, only the terminal end is left to free.
ShellSession::~ShellSession() {
  if (!joined_) {
    Hangup();
    Join();
  }
  if (!hung_up_) Hangup();
}

void ShellSession::Join() {
  cli_shell_join(shell_);
  cli_shell_free(shell_);
  joined_ = true;
}

void ShellSession::Hangup() {
  if (hung_up_) return;
  pipe_free(terminal_.side());
  hung_up_ = true;
}

void AddCommand(CliRegistry* registry, const char* name, CliCommandExecuteCallback callback,
                uint32_t flags, void* context) {
  cli_registry_add_command_ex(registry, name, static_cast<CliCommandFlag>(flags), callback,
                              context, 2048);
}

}  // namespace cli_test
