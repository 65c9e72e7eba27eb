// The platform the data model's tests run it on: kept log lines, a system layer on a virtual
// clock that only the test moves, an in-memory persistent storage that outlives a "reboot" of
// the data model, and a random source that can be told to fail.
#pragma once

#include <cstddef>  // before the storage interface, which uses size_t

#include <lib/core/CHIPPersistentStorageDelegate.h>
#include <app/InteractionModel.h>
#include <app/RecordingCommandHandler.h>
#include <system/SystemLayer.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace chip_app_test {

// Every line the stack logged, as "<module> <category>: <text>" (category E, P or D).
std::vector<std::string>& LogLines();
bool Logged(const std::string& text);

class FakeSystemLayer final : public chip::System::Layer {
 public:
  CHIP_ERROR Init() override { return CHIP_NO_ERROR; }
  void Shutdown() override {}
  bool IsInitialized() const override { return true; }
  CHIP_ERROR StartTimer(chip::System::Clock::Timeout delay, chip::System::TimerCompleteCallback callback,
                        void* appState) override;
  CHIP_ERROR ExtendTimerTo(chip::System::Clock::Timeout delay, chip::System::TimerCompleteCallback callback,
                           void* appState) override;
  void CancelTimer(chip::System::TimerCompleteCallback callback, void* appState) override;
  bool IsTimerActive(chip::System::TimerCompleteCallback callback, void* appState) override;
  chip::System::Clock::Timeout GetRemainingTime(chip::System::TimerCompleteCallback callback, void* appState) override;
  CHIP_ERROR ScheduleWork(chip::System::TimerCompleteCallback callback, void* appState) override;

  // Moves the clock by `ms`, firing each timer at its time, in order.
  void AdvanceMs(uint64_t ms);
  uint64_t NowMs() const { return mNow; }
  size_t ActiveTimers() const { return mTimers.size(); }
  void Clear() { mTimers.clear(); }

 private:
  struct Timer {
    uint64_t at;
    uint64_t order;
    chip::System::TimerCompleteCallback callback;
    void* appState;
  };
  std::vector<Timer> mTimers;
  uint64_t mNow = 0;
  uint64_t mOrder = 0;
};

// The layer DeviceLayer::SystemLayer() gives in the tests.
FakeSystemLayer& Layer();

class MemoryStorage final : public chip::PersistentStorageDelegate {
 public:
  CHIP_ERROR SyncGetKeyValue(const char* key, void* buffer, uint16_t& size) override;
  CHIP_ERROR SyncSetKeyValue(const char* key, const void* value, uint16_t size) override;
  CHIP_ERROR SyncDeleteKeyValue(const char* key) override;

  std::map<std::string, std::vector<uint8_t>> values;
  size_t writes = 0;
};

// --- Driving the data model as a controller would ---------------------------------------------

// Starts the data model over `storage` with the virtual clock's timers cleared.
void BootDataModel(chip::PersistentStorageDelegate* storage);

// Invokes `command` (a cluster object's Type) on `endpoint` and returns the status it got
// (Success for a response).
template <typename Command>
chip::Protocols::InteractionModel::Status Invoke(chip::EndpointId endpoint, const Command& command,
                                                 chip::app::RecordingCommandHandler& handler) {
  uint8_t buffer[256];
  chip::TLV::TLVWriter writer;
  writer.Init(buffer, sizeof buffer);
  if (command.Encode(writer, chip::TLV::AnonymousTag()) != CHIP_NO_ERROR) return chip::Protocols::InteractionModel::Status::Failure;
  handler.Reset();
  chip::app::InvokeCommand(chip::app::ConcreteCommandPath(endpoint, Command::GetClusterId(), Command::GetCommandId()),
                           chip::ByteSpan(buffer, writer.GetLengthWritten()), handler);
  return handler.GetStatus();
}

// Reads the attribute into TLV; the status, and the bytes on success.
chip::Protocols::InteractionModel::Status ReadTlv(const chip::app::ConcreteAttributePath& path, std::vector<uint8_t>& tlv,
                                                  const chip::Access::SubjectDescriptor& subject = {});
// Writes a TLV value built by `put(writer)` (one anonymous element).
template <typename Put>
chip::Protocols::InteractionModel::Status WriteTlv(const chip::app::ConcreteAttributePath& path, Put&& put,
                                                   const chip::Access::SubjectDescriptor& subject = {}) {
  uint8_t buffer[128];
  chip::TLV::TLVWriter writer;
  writer.Init(buffer, sizeof buffer);
  if (put(writer) != CHIP_NO_ERROR) return chip::Protocols::InteractionModel::Status::Failure;
  return chip::app::WriteAttribute(subject, path, chip::ByteSpan(buffer, writer.GetLengthWritten()));
}
// The unsigned integers of a TLV array (a list attribute as ReadTlv gives it).
std::vector<uint64_t> UnsignedList(const std::vector<uint8_t>& tlv);

// Every attribute change the data model reported, in order.
struct Change {
  chip::app::ConcreteAttributePath path;
  std::vector<uint8_t> value;
};
std::vector<Change>& Changes();

// The next random bytes fail (DRBG_get_bytes answers an error) while set.
void SetRandomFails(bool fails);

}  // namespace chip_app_test
