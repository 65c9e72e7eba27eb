// talovar-host phone: the simulated phone, through the simulator's control socket.
#include <chrono>
#include <cstdio>
#include <thread>

#include "commands.h"
#include "connection.h"
#include "control_client.h"

namespace talovar::host_tool {

namespace {

using nlohmann::json;

// Whether the action `name` has finished in `state`, and whether it worked.
struct Outcome {
  // True when polling can stop, either in success or in failure.
  bool done;
  // Meaningful only when done is true.
  bool ok;
};

// For connect: connected means success; no longer connecting means it failed. For example,
// {"connected":false,"connecting":true} gives {false,false}, so polling goes on. Disconnect counts
// as done, and as success, once connected is false. Pair succeeds once bonded, and fails on an
// error or a lost connection. Any other action is done when the phone is not busy or not
// connected, and succeeds only if it is still connected with no error.
Outcome outcome(const std::string& name, const json& state) {
  // Only the presence of the key counts. Connect and disconnect ignore it.
  const bool failed = state.contains("error");
  if (name == "connect") {
    if (state.value("connected", false)) return {true, true};
    return {!state.value("connecting", false), false};
  }
  if (name == "disconnect") return {!state.value("connected", false), true};
  if (name == "pair") {
    if (state.value("bonded", false)) return {true, true};
    return {failed || !state.value("connected", false), false};
  }
  // Reads, writes, subscriptions: done when the phone has nothing more to do.
  const bool busy = state.value("busy", false);
  return {!busy || !state.value("connected", false), !failed && state.value("connected", false)};
}

}  // namespace

int run_phone(const std::string& control, const PhoneCommand& request) {
  auto client = ControlClient::connect(control);
  if (!client) {
    std::fprintf(stderr, "talovar-host: %s\n(start the simulator with --control unix:PATH)\n", client.error().c_str());
    return kExitFailed;
  }
  // The uuid and hex fields go into the command only when given, so actions without them send only
  // cmd and action.
  json command{{"cmd", "phone"}, {"action", request.action}};
  if (!request.uuid.empty()) command["uuid"] = request.uuid;
  if (!request.hex.empty()) command["hex"] = request.hex;
  auto reply = client->request(command);
  if (!reply) {
    std::fprintf(stderr, "talovar-host: %s\n", reply.error().c_str());
    return kExitFailed;
  }
  if (!reply->value("ok", false)) {
    std::fprintf(stderr, "talovar-host: phone %s: %s\n", request.action.c_str(),
                 reply->value("error", std::string("refused")).c_str());
    return kExitFailed;
  }
  // A reply that is not pending is already the result. The time_ns field is removed so that the
  // printed JSON does not change from run to run, and "received" prints only its hex value.
  if (!reply->value("pending", false)) {
    reply->erase("time_ns");
    std::printf("%s\n", request.action == "received" ? reply->value("hex", std::string()).c_str() : reply->dump().c_str());
    return kExitOk;
  }
  // The phone works on the air in the simulator's time: ask until it is done.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(request.timeout_s);
  json state;
  for (;;) {
    auto answer = client->request(json{{"cmd", "phone"}, {"action", "state"}});
    if (!answer) {
      std::fprintf(stderr, "talovar-host: %s\n", answer.error().c_str());
      return kExitFailed;
    }
    state = *answer;
    state.erase("time_ns");
    // The deadline is checked only after this, so a state that is already done at the deadline
    // still counts as finished.
    const Outcome result = outcome(request.action, state);
    if (result.done) {
      if (!result.ok) {
        std::fprintf(stderr, "talovar-host: phone %s failed: %s\n", request.action.c_str(),
                     state.value("error", std::string("no reason given")).c_str());
        return kExitFailed;
      }
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "talovar-host: phone %s: not done after %g s\n", request.action.c_str(), request.timeout_s);
      return kExitFailed;
    }
    // The state is polled every 20 ms until the outcome says it is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (request.action == "read") {
    // For a read, the value is fetched with a separate request after the state says it is done.
    // Any other action prints the final state instead.
    auto value = client->request(json{{"cmd", "phone"}, {"action", "value"}, {"uuid", request.uuid}});
    if (!value || !value->value("ok", false)) {
      std::fprintf(stderr, "talovar-host: phone read: no value\n");
      return kExitFailed;
    }
    std::printf("%s\n", value->value("hex", std::string()).c_str());
    return kExitOk;
  }
  std::printf("%s\n", state.dump().c_str());
  return kExitOk;
}

}  // namespace talovar::host_tool
