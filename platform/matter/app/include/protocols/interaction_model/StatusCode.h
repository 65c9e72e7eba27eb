#pragma once
// The interaction model's status codes (Matter core, 8.10), as they travel in status responses.
// They double as the data model engine's result codes (emberAfReadAttribute and friends).
#include <cstdint>

#include <lib/core/CHIPError.h>

namespace chip {
namespace Protocols {
namespace InteractionModel {

enum class Status : uint8_t {
  Success = 0x00,
  Failure = 0x01,
  InvalidSubscription = 0x7D,
  UnsupportedAccess = 0x7E,
  UnsupportedEndpoint = 0x7F,
  InvalidAction = 0x80,
  UnsupportedCommand = 0x81,
  InvalidCommand = 0x85,
  UnsupportedAttribute = 0x86,
  ConstraintError = 0x87,
  UnsupportedWrite = 0x88,
  ResourceExhausted = 0x89,
  NotFound = 0x8B,
  UnreportableAttribute = 0x8C,
  InvalidDataType = 0x8D,
  UnsupportedRead = 0x8F,
  DataVersionMismatch = 0x92,
  Timeout = 0x94,
  Busy = 0x9C,
  AccessRestricted = 0x9D,
  UnsupportedCluster = 0xC3,
  NoUpstreamSubscription = 0xC5,
  NeedsTimedInteraction = 0xC6,
  UnsupportedEvent = 0xC7,
  PathsExhausted = 0xC8,
  TimedRequestMismatch = 0xC9,
  FailsafeRequired = 0xCA,
  InvalidInState = 0xCB,
  NoCommandResponse = 0xCC,
};

// A status as an error code of its own range, so functions that return CHIP_ERROR can carry one
// ("the write failed with ConstraintError"); Success is CHIP_NO_ERROR.
constexpr ChipError::Range kStatusErrorRange = static_cast<ChipError::Range>(0x7);
constexpr CHIP_ERROR StatusToError(Status status) {
  return status == Status::Success ? CHIP_NO_ERROR
                                   : ChipError(kStatusErrorRange, static_cast<uint8_t>(status));
}
// The status an error stands for: its own for a status error, Failure for any other error.
constexpr Status ErrorToStatus(CHIP_ERROR error) {
  if (error == CHIP_NO_ERROR) return Status::Success;
  if (error.IsRange(kStatusErrorRange) && error.GetValue() <= 0xFF) return static_cast<Status>(error.GetValue());
  return Status::Failure;
}

}  // namespace InteractionModel
}  // namespace Protocols
}  // namespace chip

// The SDK's spelling of a status carried as an error.
#define CHIP_IM_GLOBAL_STATUS(name) \
  (::chip::Protocols::InteractionModel::StatusToError(::chip::Protocols::InteractionModel::Status::name))
