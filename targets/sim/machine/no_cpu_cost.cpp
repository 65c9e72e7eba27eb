// Firmware objects count their basic blocks for the CPU cost (cpu_cost.cpp). A program that
// links firmware objects without the simulated machine (a pure module's tests, the object
// store's benchmark and campaign) has no CPU to charge: there the count goes nowhere. The
// machine's own definition replaces this weak one wherever both are linked.
extern "C" __attribute__((weak)) void __sanitizer_cov_trace_pc() {}
