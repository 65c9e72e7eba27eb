// The start-up update hook: holding Start at power-up leads towards the update path.
//
// Run once after the services started (a start-up hook). If Start is held, the light blinks
// orange for up to 3 s: releasing Start or the link coming up cancels (light off); still held
// after 3 s with no link, the light turns steady red until the link comes up, then off. Without
// Start held the hook does nothing visible.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void startup_dfu_hook_on_system_start(void);

#ifdef __cplusplus
}
#endif
