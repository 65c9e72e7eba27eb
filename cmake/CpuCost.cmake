# The CPU cost's instrumentation and its calibration, one number per build.
#
# Each figure is Cortex-M4 cycles per counted basic block, in thousandths, measured by
# scripts/calibrate-cpu-cost for the build's compiler and optimisation level: the Cortex-M4
# cycles of a few hot routines (llvm-mca's Cortex-M4 model over their clang -Os code for
# thumbv7em) divided by the blocks the same routines count in this build. Optimised builds emit
# fewer, longer blocks, so a block is worth more cycles there.
set(TALOVAR_CPU_COST_FLAGS)
set(TALOVAR_CPU_MILLICYCLES_PER_BLOCK 0)
if(TALOVAR_CPU_COST)
  set(TALOVAR_CPU_COST_FLAGS -fsanitize-coverage=trace-pc)
  # scripts/calibrate-cpu-cost --flags "<the build's flags>", one line each:
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(TALOVAR_CPU_MILLICYCLES_PER_BLOCK 5673)   # -O2 -g
  elseif(TALOVAR_SANITIZE)
    set(TALOVAR_CPU_MILLICYCLES_PER_BLOCK 2431)   # -O0 -g -fsanitize=address,undefined
  else()
    set(TALOVAR_CPU_MILLICYCLES_PER_BLOCK 3095)   # -O0 -g (with or without -m32)
  endif()
  message(STATUS "CPU cost: ${TALOVAR_CPU_MILLICYCLES_PER_BLOCK} millicycles per basic block")
endif()
