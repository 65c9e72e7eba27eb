/*
 * Keeps the application's event handlers in a singly linked heap list, newest first. Work to
 * schedule becomes a kCallWorkFunct event, which the derived manager posts (ImplClass reached by
 * static_cast). Dispatch runs work and lambda events inline and ignores no-ops. Any other event
 * goes first to the connectivity manager if one is installed, then, only when public, to every
 * handler in the list.
 */
#pragma once
// What every platform's manager shares: the application's event handlers, work scheduling
// through events, and the dispatch of events by type. ImplClass (the platform's manager) posts.
#include <lib/support/CHIPMem.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceEvent.h>
#include <platform/DeviceLayerSeams.h>
#include <platform/PlatformManager.h>

namespace chip {
namespace DeviceLayer {
namespace Internal {

template <class ImplClass>
class GenericPlatformManagerImpl {
 protected:
  struct AppEventHandler {
    AppEventHandler* Next;
    PlatformManager::EventHandlerFunct Handler;
    intptr_t Arg;
  };

  // A repeated (handler, arg) pair returns success without a new node. A new node goes at the
  // head, which is why the newest handler runs first; a failed allocation gives
  // CHIP_ERROR_NO_MEMORY and the list is unchanged.
  CHIP_ERROR _AddEventHandler(PlatformManager::EventHandlerFunct handler, intptr_t arg) {
    for (AppEventHandler* h = mAppEventHandlerList; h != nullptr; h = h->Next) {
      if (h->Handler == handler && h->Arg == arg) return CHIP_NO_ERROR;
    }
    auto* node = static_cast<AppEventHandler*>(Platform::MemoryAlloc(sizeof(AppEventHandler)));
    if (node == nullptr) return CHIP_ERROR_NO_MEMORY;
    *node = AppEventHandler{mAppEventHandlerList, handler, arg};
    mAppEventHandlerList = node;
    return CHIP_NO_ERROR;
  }

  void _RemoveEventHandler(PlatformManager::EventHandlerFunct handler, intptr_t arg) {
    // Walking through a pointer to the link lets the head be unlinked like any other node. Every
    // matching node is removed, and no match leaves the list as it was.
    AppEventHandler** link = &mAppEventHandlerList;
    while (*link != nullptr) {
      AppEventHandler* h = *link;
      if (h->Handler == handler && h->Arg == arg) {
        *link = h->Next;
        Platform::MemoryFree(h);
      } else {
        link = &h->Next;
      }
    }
  }

  CHIP_ERROR _ScheduleWork(AsyncWorkFunct workFunct, intptr_t arg) {
    const ChipDeviceEvent event = WorkEvent(workFunct, arg);
    const CHIP_ERROR err = Impl()->PostEvent(&event);
    // On failure the work will not run; the error is logged and returned to the caller.
    if (err != CHIP_NO_ERROR) ChipLogError(DeviceLayer, "Failed to schedule work: %" CHIP_ERROR_FORMAT, Code(err));
    return err;
  }

  CHIP_ERROR _ScheduleBackgroundWork(AsyncWorkFunct workFunct, intptr_t arg) {
    const ChipDeviceEvent event = WorkEvent(workFunct, arg);
    const CHIP_ERROR err = Impl()->PostBackgroundEvent(&event);
    if (err != CHIP_NO_ERROR) ChipLogError(DeviceLayer, "Failed to schedule background work: %" CHIP_ERROR_FORMAT, Code(err));
    return err;
  }

  void _DispatchEvent(const ChipDeviceEvent* event) {
    switch (event->Type) {
      case DeviceEventType::kCallWorkFunct:
        event->CallWorkFunct.WorkFunct(event->CallWorkFunct.Arg);
        break;
      case DeviceEventType::kChipLambdaEvent:
        event->LambdaEvent();
        break;
      case DeviceEventType::kNoOp:
        break;
      default:
        // The connectivity manager sees each event that is neither work, lambda nor no-op, public
        // or not, before any application handler.
        if (ConnectivityManager* connectivity = ConnectivityMgrIfInstalled()) connectivity->OnPlatformEvent(event);
        if (DeviceEventType::IsPublic(event->Type)) DispatchEventToApplication(event);
        break;
    }
  }

  void DispatchEventToApplication(const ChipDeviceEvent* event) {
    // A handler may remove itself while it runs: take the next one first.
    for (AppEventHandler* h = mAppEventHandlerList; h != nullptr;) {
      AppEventHandler* next = h->Next;
      h->Handler(event, h->Arg);
      h = next;
    }
  }

  void _HandleServerStarted() {}
  void _HandleServerShuttingDown() {}

  AppEventHandler* mAppEventHandlerList = nullptr;
  bool mMsgLayerWasActive = false;

 private:
  ImplClass* Impl() { return static_cast<ImplClass*>(this); }
  // Widens the code to unsigned long, as the "lx" of CHIP_ERROR_FORMAT requires.
  static unsigned long Code(CHIP_ERROR err) { return static_cast<unsigned long>(err.AsInteger()); }
  static ChipDeviceEvent WorkEvent(AsyncWorkFunct workFunct, intptr_t arg) {
    // Value-initialised, so the union bytes beyond the function and its argument are zero in the
    // copy that is posted.
    ChipDeviceEvent event{};
    event.Type = DeviceEventType::kCallWorkFunct;
    event.CallWorkFunct.WorkFunct = workFunct;
    event.CallWorkFunct.Arg = arg;
    return event;
  }
};

}  // namespace Internal
}  // namespace DeviceLayer
}  // namespace chip
