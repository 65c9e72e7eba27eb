// Hardware layer start-up.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Brings up what the core runtime needs before the scheduler: cycle counter, reference clock,
// bus and DMA blocks, the board's input pads. Called once from `main`, after quor_init and
// before the scheduler starts; no log handler exists yet, so its log lines reach no output.
void quor_hal_init_early(void);

// Brings up the rest (clock tree, random generator, serial control with the log output,
// interrupt registry, board resources, PWM, crypto library). Called once from the "Init" thread
// after the scheduler started; log lines before it reach no output.
void quor_hal_init(void);

// How the device was started. Always 0 (normal start) on this target. Any context.
int quor_hal_get_boot_mode(void);

#ifdef __cplusplus
}
#endif
