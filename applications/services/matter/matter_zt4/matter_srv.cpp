// The service's start-up: the stack, the channel, the host's Initialization within 5000 ms, the
// providers, then the node's first frames and the stack's event loop for ever.
#include "matter/matter.h"

#include "lib/support/CHIPMem.h"
#include "lib/support/CodeUtils.h"
#include "matter_internal.h"
#include "platform/CHIPDeviceLayer.h"
#include "platform/CommissionableDataProvider.h"
#include "platform/DeviceInfoProvider.h"
#include "platform/DeviceInstanceInfoProvider.h"
#include "platform/PlatformManager.h"
#include "platform/qel/DeviceLayerManagers.h"
#include "platform/qel/QELCommissionableDataProvider.h"
#include "platform/qel/QELDeviceAttestationCredsProvider.h"
#include "platform/qel/QELDeviceInfoProvider.h"
#include "platform/qel/QELDeviceInstanceInfoProvider.h"
#include "credentials/DeviceAttestationCredsProvider.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"

using namespace chip::DeviceLayer;

// The service object for callbacks that get no service pointer, such as the Identify callbacks and
// the attribute-change hook, which returns early while this is null or the channel is not open
// yet.
MatterSrv* matter_global_srv = nullptr;

namespace {

// How long start() waits for the host's Initialization frame before it gives up with
// CHIP_ERROR_TIMEOUT.
constexpr uint32_t kInitializationWaitMs = 5000;

// Runs only after Initialization has arrived, so the providers are installed once the host has
// sent the declaration.
void install_providers() {
  SetDeviceInfoProvider(&QEL::GetDeviceInfoProvider());
  SetDeviceInstanceInfoProvider(&QEL::GetDeviceInstanceInfoProvider());
  SetCommissionableDataProvider(QEL::GetCommissionableDataProvider());
  chip::Credentials::SetDeviceAttestationCredentialsProvider(&chip::Credentials::QEL::GetDeviceAttestationCredentialsProvider());
}

CHIP_ERROR start(MatterSrv* srv) {
  ReturnErrorOnFailure(chip::Platform::MemoryInit());
  InstallQelDeviceLayerManagers();
  ReturnErrorOnFailure(PlatformMgr().InitChipStack());

  PlatformMgr().LockChipStack();
  auto* intercom = static_cast<Intercom*>(quor_record_open(INTERCOM_RECORD_NAME));
  srv->m_intercom_ch = intercom_channel_open(intercom, IntercomChannelIdMatter, matter_handle_frame, srv);
  // The semaphore starts with no token, so this blocks until the first Initialization frame
  // releases one; on timeout the stack lock is given back before returning, so the stack is not
  // left locked.
  if (quor_semaphore_acquire(srv->m_initialization_received, quor_ms_to_ticks(kInitializationWaitMs)) != QuorStatusOk) {
    PlatformMgr().UnlockChipStack();
    return CHIP_ERROR_TIMEOUT;
  }
  install_providers();
  matter_start_data_model();
  // `srv` travels as the handler's intptr_t argument, and matter_device_event casts it back.
  PlatformMgr().AddEventHandler(matter_device_event, reinterpret_cast<intptr_t>(srv));
  // The host hears SwitchState, then FabricCountUpdate, then BackendReady last, all still under
  // the stack lock; the tests check this order.
  matter_send_current_state(srv);
  matter_send_fabric_count_update(srv);
  matter_send_backend_ready(srv);
  PlatformMgr().UnlockChipStack();
  return CHIP_NO_ERROR;
}

}  // namespace

extern "C" int32_t matter_srv(void*) {
  auto* srv = new MatterSrv();
  srv->m_status_lights = static_cast<StatusLights*>(quor_record_open(RECORD_STATUS_LIGHTS));
  // At most one token, none at first.
  srv->m_initialization_received = quor_semaphore_alloc(1, 0);
  matter_global_srv = srv;

  const CHIP_ERROR err = start(srv);
  if (err != CHIP_NO_ERROR) {
    QUOR_LOG_E(MATTER_TAG, "Failed to start: 0x%lx", static_cast<unsigned long>(err.AsInteger()));
    // A failed start parks only this thread, so the rest of the system keeps running; the return
    // after it is reached only if the thread is resumed.
    quor_thread_suspend(quor_thread_get_current_id());
    return 0;
  }
  // The stack's events and the device-event handler run on this thread from here on.
  PlatformMgr().RunEventLoop();
  return 0;
}
