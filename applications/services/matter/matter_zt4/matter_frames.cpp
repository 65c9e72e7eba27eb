// Frames on channel Matter: what the host sends, handled on the intercom's receive thread or
// handed to the Matter thread; what the node tells the host.
#include <string.h>

#include "matter_internal.h"
#include "matter/matter.h"
#include "platform/CHIPDeviceLayer.h"
#include "platform/PlatformManager.h"
#include "platform/qel/QELDeviceAttestationCredsProvider.h"
#include "platform/qel/QELDeviceInstanceInfoProvider.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "toolbox/warning_limit.h"

using chip::DeviceLayer::PlatformMgr;

namespace {

// At most one line a second of each kind about frames the host got wrong, on the receive thread.
WarningLimit malformed_limit;
// Kept apart from malformed_limit, so a burst of unknown types does not use up the budget for
// malformed frames, nor the other way round.
WarningLimit protocol_limit;

// Returns true when a line may be logged now. When it may, it first reports how many lines the
// limit held back since the last one.
bool may_complain(WarningLimit& limit) {
  uint32_t left_out = 0;
  if (!warning_limit_allow(&limit, &left_out)) return false;
  if (left_out > 0) QUOR_LOG_E(MATTER_TAG, "%lu more refused frames not logged", static_cast<unsigned long>(left_out));
  return true;
}

// Runs on the receive thread. Only the first Initialization frame takes effect, even if later ones
// differ. A declaration of length 0 leaves the provider's declaration as it was.
void handle_initialization(MatterSrv* srv, const MatterIntercomFrame& frame) {
  if (srv->m_initialization_taken) {
    QUOR_LOG_W(MATTER_TAG, "Initialization frame again: ignored");
    return;
  }
  srv->m_initialization_taken = true;
  const MatterCertificateDeclaration& cd = frame.initialization.cd;
  if (cd.length > 0) {
    chip::Credentials::QEL::GetDeviceAttestationCredentialsProvider().SetCertificationDeclaration(cd.data, cd.length);
  }
  // At most size - 1 bytes go into a zero-filled buffer, so the text is terminated even when the
  // host filled the field to the end.
  char text[MatterHardwareVersionStrSize] = {};
  memcpy(text, frame.initialization.hardware_version_str, MatterHardwareVersionStrSize - 1);
  chip::DeviceLayer::QEL::GetDeviceInstanceInfoProvider().SetHardwareVersion(frame.initialization.hardware_version_num, text);
  // Released last, so a thread waiting on it finds both providers already set.
  quor_semaphore_release(srv->m_initialization_received);
}

// Queues `work` to run on the Matter thread with `arg`. When queueing fails, the work is dropped
// and only logged.
void schedule(chip::DeviceLayer::AsyncWorkFunct work, intptr_t arg) {
  const CHIP_ERROR err = PlatformMgr().ScheduleWork(work, arg);
  if (err != CHIP_NO_ERROR) QUOR_LOG_E(MATTER_TAG, "Failed to schedule work: 0x%lx", static_cast<unsigned long>(err.AsInteger()));
}

// Opening the window is queued to the Matter thread, but the codes are read here on the receive
// thread, so the stack lock is held while reading them. The lock stays held until the frame has
// been handed to the intercom, which waits for the transmitter without limit.
void handle_commission(MatterSrv* srv) {
  schedule([](intptr_t) { matter_open_commissioning_window(); }, 0);
  MatterIntercomFrame frame = {};
  frame.type = MatterIntercomFrameTypePairingCodes;
  PlatformMgr().LockChipStack();
  matter_pairing_codes(frame.pairing_codes.qr_code, sizeof frame.pairing_codes.qr_code, frame.pairing_codes.manual_code,
                       sizeof frame.pairing_codes.manual_code);
  matter_hyphenate_manual_code(frame.pairing_codes.manual_code, sizeof frame.pairing_codes.manual_code);
  matter_send_frame(srv, &frame);
  PlatformMgr().UnlockChipStack();
}

}  // namespace

// The Matter channel's receive callback, with the MatterSrv as its context. Frames that fail
// matter_frame_check are dropped, with a rate-limited line.
void matter_handle_frame(const uint8_t* data, size_t data_size, void* context) {
  quor_check(context != nullptr);
  auto* srv = static_cast<MatterSrv*>(context);
  const MatterFrameCheck check = matter_frame_check(data, data_size);
  if (check != MatterFrameCheckOk) {
    if (may_complain(malformed_limit)) QUOR_LOG_E(MATTER_TAG, "Refused a frame from the host: %s", matter_frame_check_text(check));
    return;
  }
  // Copied: the payload is the receive thread's, and packed fields are read from the copy.
  MatterIntercomFrame frame;
  memcpy(&frame, data, sizeof frame);
  switch (frame.type) {
    case MatterIntercomFrameTypeInitialization:
      QUOR_LOG_D(MATTER_TAG, "Initialization frame");
      handle_initialization(srv, frame);
      break;
    case MatterIntercomFrameTypeSwitchState:
      QUOR_LOG_D(MATTER_TAG, "SwitchState frame");
      // The lambdas capture nothing, so the value travels as the intptr_t argument: here 1 for On
      // and 0 otherwise.
      schedule([](intptr_t on) { matter_set_on_off(on != 0); }, frame.switch_state.state == MatterSwitchStateOn);
      break;
    case MatterIntercomFrameTypeSwitchStartupMode:
      QUOR_LOG_D(MATTER_TAG, "SwitchStartupMode frame");
      // The mode is widened to intptr_t here and narrowed back to uint8_t on the Matter thread.
      schedule([](intptr_t mode) { matter_set_startup_mode(static_cast<uint8_t>(mode)); }, frame.switch_startup_mode.mode);
      break;
    case MatterIntercomFrameTypeReset:
      QUOR_LOG_D(MATTER_TAG, "Reset frame");
      schedule([](intptr_t) { matter_factory_reset(); }, 0);
      break;
    case MatterIntercomFrameTypeCommission:
      QUOR_LOG_D(MATTER_TAG, "Commission frame");
      handle_commission(srv);
      break;
    // A type that passed the check but has no case here is reported as a protocol version
    // mismatch.
    default:
      if (may_complain(protocol_limit)) QUOR_LOG_E(MATTER_TAG, "Other side is using a different Intercom protocol version");
      break;
  }
}

// Waits for the transmitter without limit; if fewer bytes than the whole frame are placed,
// quor_check stops execution.
void matter_send_frame(MatterSrv* srv, const MatterIntercomFrame* frame) {
  const size_t sent = intercom_tx(srv->m_intercom_ch, frame, sizeof *frame, QuorWaitForever);
  quor_check(sent == sizeof *frame);
}

void matter_send_state_update(MatterSrv* srv, bool on) {
  // Zero-initialised so that the bytes this type does not use go out as zeros.
  MatterIntercomFrame frame = {};
  frame.type = MatterIntercomFrameTypeSwitchState;
  frame.switch_state.state = on ? MatterSwitchStateOn : MatterSwitchStateOff;
  matter_send_frame(srv, &frame);
}

void matter_send_fabric_count_update(MatterSrv* srv) {
  MatterIntercomFrame frame = {};
  frame.type = MatterIntercomFrameTypeFabricCountUpdate;
  frame.fabric_count_update.fabric_count = matter_fabric_count();
  matter_send_frame(srv, &frame);
}

void matter_send_current_state(MatterSrv* srv) {
  bool on = false;
  // Sends nothing when the on/off state cannot be read.
  if (matter_get_on_off(on)) matter_send_state_update(srv, on);
}

void matter_send_backend_ready(MatterSrv* srv) {
  MatterIntercomFrame frame = {};
  frame.type = MatterIntercomFrameTypeBackendReady;
  matter_send_frame(srv, &frame);
}

void matter_send_commission_status(MatterSrv* srv, MatterCommissioningStatus status) {
  MatterIntercomFrame frame = {};
  frame.type = MatterIntercomFrameTypeCommissionStatus;
  frame.commission_status.status = static_cast<uint8_t>(status);
  matter_send_frame(srv, &frame);
}
