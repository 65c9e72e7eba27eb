// ATT and link-layer control codes the simulated radio and phone use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::nwp::ble {

// Little-endian 16-bit fields of a PDU (the caller checked the length).
inline uint16_t get16(const std::vector<uint8_t>& pdu, size_t offset) {
  // Low byte first: bytes 0x34, 0x12 at offset read as 0x1234; the bytes at offset and offset + 1
  // must exist.
  return static_cast<uint16_t>(pdu[offset] | (pdu[offset + 1] << 8));
}
inline void put16(std::vector<uint8_t>& out, uint16_t v) {
  // Writes the low byte first: 0x1234 appends 0x34 then 0x12.
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

enum : uint16_t {
  // 16-bit attribute type values, kept apart from the one-byte codes below.
  kPrimaryService = 0x2800,
  kCharacteristic = 0x2803,
  kClientConfiguration = 0x2902,
};

enum : uint8_t {
  // ATT opcodes; most requests and their responses pair as n and n + 1, such as 0x02 and 0x03.
  kAttErrorResponse = 0x01,
  kAttExchangeMtuRequest = 0x02,
  kAttExchangeMtuResponse = 0x03,
  kAttFindInformationRequest = 0x04,
  kAttFindInformationResponse = 0x05,
  kAttReadByTypeRequest = 0x08,
  kAttReadByTypeResponse = 0x09,
  kAttReadRequest = 0x0A,
  kAttReadResponse = 0x0B,
  kAttReadBlobRequest = 0x0C,
  kAttReadBlobResponse = 0x0D,
  kAttReadByGroupTypeRequest = 0x10,
  kAttReadByGroupTypeResponse = 0x11,
  kAttWriteRequest = 0x12,
  kAttWriteResponse = 0x13,
  kAttHandleValueNotification = 0x1B,
  kAttHandleValueIndication = 0x1D,
  kAttHandleValueConfirmation = 0x1E,
  kAttWriteCommand = 0x52,
};

enum : uint8_t {
  // Error codes for the error response.
  kAttInvalidHandle = 0x01,
  kAttReadNotPermitted = 0x02,
  kAttWriteNotPermitted = 0x03,
  kAttInvalidPdu = 0x04,
  kAttRequestNotSupported = 0x06,
  kAttInvalidOffset = 0x07,
  kAttAttributeNotFound = 0x0A,
  kAttInvalidAttributeValueLength = 0x0D,
  kAttUnsupportedGroupType = 0x10,
};

enum : uint8_t {
  // Link-layer control opcodes.
  kLlTerminateInd = 0x02,
  kLlEncReq = 0x03,
  kLlEncRsp = 0x04,
  kLlStartEncReq = 0x05,
  kLlStartEncRsp = 0x06,
  kLlFeatureReq = 0x08,
  kLlFeatureRsp = 0x09,
  kLlRejectInd = 0x0D,
  kLlLengthReq = 0x14,
  kLlLengthRsp = 0x15,
  kLlPhyReq = 0x16,
  kLlPhyRsp = 0x17,
  kLlPhyUpdateInd = 0x18,
};

// The ATT MTU the network processor can take.
inline constexpr uint16_t kServerMtu = 517;

// Disconnection reasons.
enum : uint8_t {
  // Disconnection reason codes.
  kReasonRemoteUser = 0x13,
  kReasonLocalHost = 0x16,
  kReasonMicFailure = 0x3D,
  kReasonAttTimeout = 0x22,
};

}  // namespace sim::nwp::ble
