/*
 * Sets up the platform's Matter stack and forwards each call of the generic PlatformManager
 * interface to the underscore methods of the single PlatformManagerImpl. Stack start follows a
 * fixed order: the installed key-value store first, then the real-time clock, the mutex-guarded
 * random source of the curve library, and the generic Quor setup. Last, an hourly timer is armed
 * under the stack lock; it adds one to the node's total operational hours and rearms itself. An
 * event the queue refuses, or stack use without the lock, is logged and then crashes the device.
 */
#include <lib/support/CodeUtils.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>
#include <platform/qel/PlatformManagerImpl.h>
#include <platform/qel/SystemTimeSupport.h>

#include <cstdio>

#include "crypto/CHIPCryptoPAL.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_mutex.h"
#include "tinycrypt/ecc.h"

namespace chip {
namespace DeviceLayer {

// PlatformMgr() and PlatformMgrImpl() both return this one object.
PlatformManagerImpl PlatformManagerImpl::sInstance;

PlatformManager& PlatformMgr() { return PlatformManagerImpl::sInstance; }
PlatformManagerImpl& PlatformMgrImpl() { return PlatformManagerImpl::sInstance; }

namespace {

// 3600 × 1000 ms is one hour, which is 3,600,000 and fits in 32 bits.
constexpr System::Clock::Timeout kOperationalHoursPeriod = System::Clock::Timeout(3600u * 1000u);

// Adds one hour to the stored total each time it fires. When no configuration manager is
// installed, or the read fails, it logs and stores nothing.
void UpdateOperationalHours(System::Layer* layer, void*) {
  ConfigurationManager* configuration = ConfigurationMgrIfInstalled();
  uint32_t hours = 0;
  if (configuration != nullptr && configuration->GetTotalOperationalHours(hours) == CHIP_NO_ERROR) {
    configuration->StoreTotalOperationalHours(hours + 1);
  } else {
    ChipLogError(DeviceLayer, "Failed to get total operational hours of the Node");
  }
  // The timer is rearmed on every firing, whether or not the read succeeded, so counting resumes
  // the next hour.
  layer->StartTimer(kOperationalHoursPeriod, UpdateOperationalHours, nullptr);
}

}  // namespace

// Guards the curve library's random source, which threads besides the Matter thread may use.
QuorMutex* rngMutexHandle = nullptr;

namespace {

// Draws from the DRBG under rngMutexHandle. It returns the byte count on success and 0 on failure,
// so a failed draw reaches the curve library as failure. The mutex is released before the result
// is looked at.
int uECC_RNG_Function(uint8_t* dest, unsigned int size) {
  quor_check(quor_mutex_acquire(rngMutexHandle, QuorWaitForever) == QuorStatusOk);
  const CHIP_ERROR err = Crypto::DRBG_get_bytes(dest, size);
  quor_check(quor_mutex_release(rngMutexHandle) == QuorStatusOk);
  return err == CHIP_NO_ERROR ? static_cast<int>(size) : 0;
}

}  // namespace

CHIP_ERROR PlatformManagerImpl::_InitChipStack() {
  // The store starts before the system layer, so it runs first. Without an installed store this
  // step is skipped, and a store error stops the start here.
  if (KeyValueStoreInit* store = KeyValueStoreInitIfInstalled()) ReturnErrorOnFailure(store->Init());
  ReturnErrorOnFailure(System::Clock::Internal::InitClock_RealTime());
  // Allocated only once, so a retried start after a later failure keeps the same mutex.
  if (rngMutexHandle == nullptr) rngMutexHandle = quor_mutex_alloc(QuorMutexTypeNormal);
  // Set only after the mutex exists, since the RNG function acquires it.
  uECC_set_rng(uECC_RNG_Function);
  ReturnErrorOnFailure(GenericPlatformManagerImpl_Quor<PlatformManagerImpl>::_InitChipStack());
  // The timer is started under the stack lock, and the first hour is counted one period after
  // start.
  _LockChipStack();
  SystemLayer().StartTimer(kOperationalHoursPeriod, UpdateOperationalHours, nullptr);
  _UnlockChipStack();
  return CHIP_NO_ERROR;
}

// The calls of the platform-independent interface, forwarded to this platform's manager.
PlatformManagerImpl* PlatformManager::Impl() { return static_cast<PlatformManagerImpl*>(this); }
// The cast is sound only because the PlatformManager in use is the PlatformManagerImpl that
// PlatformMgr() returns.
const PlatformManagerImpl* PlatformManager::Impl() const { return static_cast<const PlatformManagerImpl*>(this); }

// A second call after success returns at once. mInitialized is set only on success, so a failed
// start can be tried again.
CHIP_ERROR PlatformManager::InitChipStack() {
  if (mInitialized) return CHIP_NO_ERROR;
  const CHIP_ERROR err = Impl()->_InitChipStack();
  mInitialized = err == CHIP_NO_ERROR;
  return err;
}
CHIP_ERROR PlatformManager::AddEventHandler(EventHandlerFunct handler, intptr_t arg) {
  return Impl()->_AddEventHandler(handler, arg);
}
void PlatformManager::RemoveEventHandler(EventHandlerFunct handler, intptr_t arg) {
  Impl()->_RemoveEventHandler(handler, arg);
}
CHIP_ERROR PlatformManager::ScheduleWork(AsyncWorkFunct workFunct, intptr_t arg) {
  return Impl()->_ScheduleWork(workFunct, arg);
}
CHIP_ERROR PlatformManager::ScheduleBackgroundWork(AsyncWorkFunct workFunct, intptr_t arg) {
  return Impl()->_ScheduleBackgroundWork(workFunct, arg);
}
void PlatformManager::RunEventLoop() { Impl()->_RunEventLoop(); }
CHIP_ERROR PlatformManager::PostEvent(const ChipDeviceEvent* event) { return Impl()->_PostEvent(event); }
CHIP_ERROR PlatformManager::PostBackgroundEvent(const ChipDeviceEvent* event) {
  return Impl()->_PostBackgroundEvent(event);
}
// Unlike PostEvent, a refused event is logged with its type and error and then crashes the device.
void PlatformManager::PostEventOrDie(const ChipDeviceEvent* event) {
  const CHIP_ERROR err = Impl()->_PostEvent(event);
  if (err != CHIP_NO_ERROR) {
    ChipLogError(DeviceLayer, "Failed to post event %d: %" CHIP_ERROR_FORMAT, static_cast<int>(event->Type),
                 static_cast<unsigned long>(err.AsInteger()));
    quor_crash("Matter event queue refused an event");
  }
}
void PlatformManager::LockChipStack() { Impl()->_LockChipStack(); }
void PlatformManager::UnlockChipStack() { Impl()->_UnlockChipStack(); }
bool PlatformManager::IsChipStackLockedByCurrentThread() const { return Impl()->_IsChipStackLockedByCurrentThread(); }
void PlatformManager::DispatchEvent(const ChipDeviceEvent* event) { Impl()->_DispatchEvent(event); }
void PlatformManager::HandleServerStarted() { Impl()->_HandleServerStarted(); }
void PlatformManager::HandleServerShuttingDown() { Impl()->_HandleServerShuttingDown(); }
CHIP_ERROR PlatformManager::StartChipTimer(System::Clock::Timeout duration) {
  return Impl()->_StartChipTimer(duration);
}

// The layer argument is ignored; the timer goes through the platform manager's chip timer.
CHIP_ERROR PlatformEventing::StartTimer(System::Layer&, System::Clock::Timeout duration) {
  return PlatformMgr().StartChipTimer(duration);
}

// Crashes after logging the file and line whenever the calling thread does not hold the stack
// lock.
void Internal::AssertChipStackLockedByCurrentThread(const char* file, int line) {
  if (!PlatformMgr().IsChipStackLockedByCurrentThread()) {
    ChipLogError(DeviceLayer, "Chip stack locking error at '%s:%d'. Code is unsafe/racy", file, line);
    quor_crash("Matter stack used without its lock");
  }
}

}  // namespace DeviceLayer
}  // namespace chip
