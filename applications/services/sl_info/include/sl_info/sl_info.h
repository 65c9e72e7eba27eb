// The information hook: tells the host what this device is, once per boot.
//
// Run once after the services started (a start-up hook, 1024-byte stack). Waits until the link
// is up and the host has opened channel SlInfo, then sends the device information report
// (keys joined with '_') as one 259-byte frame per property (wire/sl_info.h), in the report's
// order, the last one marked. Nothing the host sends on the channel is taken.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void sl_info_on_system_start(void);

#ifdef __cplusplus
}
#endif
