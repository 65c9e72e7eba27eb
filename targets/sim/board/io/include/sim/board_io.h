// The simulated board's peripherals as the hardware layer reaches them: the few register
// operations the firmware performs, by effect, on the models of targets/sim/board.
//
// The hardware layer (targets/sim/hal) sees only the headers of this folder: this one, the bus
// (sim/bus.h) with the UART and DMA register maps, and the serial wire time. Every function
// runs on the simulated CPU (a firmware thread or handler); the models raise their interrupts
// through the machine's interrupt controller. Out-of-range pads, slots or channels halt the
// machine: the firmware addressed hardware that does not exist.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// --- GPIO pads -------------------------------------------------------------------------------
// Domains: HP pads 0..75, ULP pads 0..11, always-on (UULP) pads 0..4. The numbering of domains
// and pulls is the hardware layer's (GpioType, GpioPull).
enum { SIM_GPIO_HP = 0, SIM_GPIO_ULP = 1, SIM_GPIO_UULP = 2 };
enum { SIM_GPIO_PULL_NONE = 0, SIM_GPIO_PULL_UP = 1, SIM_GPIO_PULL_DOWN = 2 };

void sim_gpio_pad_receiver(uint8_t domain, uint8_t pin, bool enable);
void sim_gpio_pad_drive(uint8_t domain, uint8_t pin, uint8_t strength);
void sim_gpio_pad_pull(uint8_t domain, uint8_t pin, uint8_t pull);
void sim_gpio_pad_mux(uint8_t domain, uint8_t pin, uint8_t function);
void sim_gpio_pad_direction(uint8_t domain, uint8_t pin, bool input);
// A ULP pad's peripheral drives its HP pad.
void sim_gpio_ulp_on_hp(uint8_t ulp_pin, uint8_t function);
// Input level as the pad's receiver sees it (0 with the receiver off).
bool sim_gpio_pad_read(uint8_t domain, uint8_t pin);
// The always-on domain's input register: bit n is pad n.
uint32_t sim_gpio_uulp_inputs(void);

// Edge-detection slots of the HP and ULP domains (8 each). A slot watches one pad of its
// domain; a selected edge sets the slot's status bit and raises the slot's interrupt (HP slot
// i: IRQ 52 + i; every ULP slot: IRQ 18). The status stays set until cleared.
void sim_gpio_slot_select(uint8_t domain, uint8_t slot, uint8_t pin, bool rise, bool fall);
uint32_t sim_gpio_slot_status(uint8_t domain);
void sim_gpio_slot_clear(uint8_t domain, uint8_t slot);

// Always-on pads 0..3: edge enables, a mask, a status bit per pad, IRQ 21.
void sim_gpio_uulp_edges(uint8_t pin, bool rise, bool fall);
void sim_gpio_uulp_unmask(uint8_t pin, bool unmask);
uint32_t sim_gpio_uulp_status(void);
void sim_gpio_uulp_clear(uint8_t pin);

// --- Clock gates -----------------------------------------------------------------------------
// Clock-enable registers 1..4, one bit per gate.
uint32_t sim_clock_gates_read(uint8_t reg);
void sim_clock_gates_set(uint8_t reg, uint32_t mask);
void sim_clock_gates_clear(uint8_t reg, uint32_t mask);

// --- Motor-control PWM (channels 0..3) ---------------------------------------------------------
// Independent mode, free-running counter; the output is active while the counter is below the
// duty, high when `polarity_high`.
void sim_pwm_configure(uint8_t channel, uint32_t period, bool polarity_high);
void sim_pwm_set_duty(uint8_t channel, uint32_t duty);
void sim_pwm_clear_faults(uint8_t channel);
void sim_pwm_start(uint8_t channel);
void sim_pwm_stop(uint8_t channel);
void sim_pwm_reset_counter(uint8_t channel);

// --- Quadrature decoder (IRQ 49) ---------------------------------------------------------------
// Interrupt sources: movement started, position changed, movement stopped.
enum { SIM_QEI_IRQ_START = 1u << 0, SIM_QEI_IRQ_CHANGE = 1u << 1, SIM_QEI_IRQ_STOP = 1u << 2 };

// Decodes the phases on internal HP pads 73 (A) and 74 (B), one count per full quadrature
// cycle. The position limit applies to index counting only.
void sim_qei_configure(uint16_t position_limit, bool index_enabled, uint8_t filter);
uint16_t sim_qei_position(void);
void sim_qei_reset_position(void);
void sim_qei_interrupt_enable(uint32_t sources);
uint32_t sim_qei_interrupt_status(void);
void sim_qei_interrupt_clear(uint32_t sources);

// --- Random generator --------------------------------------------------------------------------
// Control bit 0 runs the generator; the data register gives a fresh word per read while it runs
// (0 while it does not).
void sim_rng_control_write(uint32_t value);
uint32_t sim_rng_data_read(void);

// --- The core's fault status (kept by the machine's CPU) ----------------------------------------
// Configurable fault status (CFSR: MemManage bits 0..7, BusFault 8..15, UsageFault 16..31), the
// MemManage fault address and the BusFault address of the fault being handled.
uint32_t sim_scb_cfsr(void);
uint32_t sim_scb_mmfar(void);
uint32_t sim_scb_bfar(void);

#ifdef __cplusplus
}
#endif
