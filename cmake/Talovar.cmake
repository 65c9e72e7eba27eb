# Build helpers shared by every module folder.
#
# Firmware sources are collected from all folders into one global list and compiled into one
# object library, which is then pre-linked into a single relocatable object (see
# cmake/prelink-firmware.sh and docs/architecture.md, "Firmware memory and printing").

set(TALOVAR_WARNINGS -Wall -Wextra -Werror)

# Flags for code that runs on the device: no exceptions, no RTTI needs, and no compiler
# rewrites of printing or allocation calls into other library functions.
set(TALOVAR_FIRMWARE_FLAGS
  -fno-exceptions -fno-rtti -fno-threadsafe-statics
  # The firmware heap aligns to 8 bytes, as on the device.
  -faligned-new=8
  -fno-builtin-printf -fno-builtin-puts -fno-builtin-putchar -fno-builtin-fprintf
  -fno-builtin-malloc -fno-builtin-calloc -fno-builtin-realloc -fno-builtin-free
  -fno-builtin-snprintf -fno-builtin-vsnprintf -fno-builtin-sprintf)

define_property(GLOBAL PROPERTY TALOVAR_FIRMWARE_SOURCES BRIEF_DOCS "firmware sources" FULL_DOCS "firmware sources")
define_property(GLOBAL PROPERTY TALOVAR_FIRMWARE_INCLUDES BRIEF_DOCS "firmware include dirs" FULL_DOCS "firmware include dirs")

# talovar_firmware_sources(<source>...): adds sources of this folder to the firmware image.
function(talovar_firmware_sources)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set_property(GLOBAL APPEND PROPERTY TALOVAR_FIRMWARE_SOURCES "${abs}")
  endforeach()
endfunction()

# talovar_firmware_include(<dir>...): public include folders of firmware modules.
function(talovar_firmware_include)
  foreach(dir IN LISTS ARGN)
    get_filename_component(abs "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set_property(GLOBAL APPEND PROPERTY TALOVAR_FIRMWARE_INCLUDES "${abs}")
  endforeach()
endfunction()

# Host-side interface target carrying every firmware include folder (for tests and the simulator).
add_library(firmware_headers INTERFACE)

# talovar_test(<name> SOURCES <src>... [LIBS <lib>...] [FIRMWARE]): a GoogleTest executable.
# Every test runs in a process of its own (the machine and the firmware are process-wide).
function(talovar_test name)
  cmake_parse_arguments(T "FIRMWARE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${TALOVAR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} talovar_test_main GTest::gtest GTest::gmock)
  if(T_FIRMWARE)
    # The firmware image, the machine and the kernel call into each other.
    target_link_libraries(${name} PRIVATE firmware_headers
      "$<LINK_GROUP:RESCAN,firmware,talovar_sim,talovar_rtos>")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# Builds the firmware image from everything registered. Called once, at the end of the top level.
function(talovar_build_firmware)
  get_property(sources GLOBAL PROPERTY TALOVAR_FIRMWARE_SOURCES)
  get_property(includes GLOBAL PROPERTY TALOVAR_FIRMWARE_INCLUDES)
  target_include_directories(firmware_headers INTERFACE ${includes})
  if(NOT sources)
    return()
  endif()
  add_library(firmware_objects OBJECT ${sources})
  target_include_directories(firmware_objects PRIVATE ${includes})
  target_compile_options(firmware_objects PRIVATE ${TALOVAR_WARNINGS}
    $<$<COMPILE_LANGUAGE:CXX>:${TALOVAR_FIRMWARE_FLAGS}>)
  target_compile_definitions(firmware_objects PRIVATE TALOVAR_FIRMWARE=1)

  set(image ${CMAKE_BINARY_DIR}/firmware/firmware.o)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/prelink-firmware.sh ${CMAKE_LINKER} ${CMAKE_OBJCOPY} ${CMAKE_NM}
            ${image} $<TARGET_OBJECTS:firmware_objects>
    DEPENDS firmware_objects $<TARGET_OBJECTS:firmware_objects> ${CMAKE_SOURCE_DIR}/cmake/prelink-firmware.sh
    COMMAND_EXPAND_LISTS
    COMMENT "Pre-linking the firmware image")
  set_source_files_properties(${image} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  add_library(firmware STATIC ${image})
  set_target_properties(firmware PROPERTIES LINKER_LANGUAGE CXX)
endfunction()

# talovar_firmware_module(): the common shape of a firmware module folder.
#   <folder>/include/...   public headers (added to the firmware include path)
#   <folder>/*.cpp         firmware sources (compiled into the firmware image)
#   <folder>/*_test.cc     tests, one executable per folder, linked against the firmware image
# NAME gives the test executable's name.
function(talovar_firmware_module)
  cmake_parse_arguments(M "" "NAME" "EXTRA_TEST_LIBS" ${ARGN})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    talovar_firmware_include(include)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  talovar_firmware_sources(${sources})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(tests)
    talovar_test(${M_NAME}_tests SOURCES ${tests} FIRMWARE LIBS ${M_EXTRA_TEST_LIBS})
  endif()
endfunction()

# talovar_pure_module(NAME <lib>): a firmware module with no dependency on the kernel, the
# allocator or printing (formatter, checksums, parsers). Its sources go into the firmware image
# and also into a small static library of their own, so its tests need no firmware image.
function(talovar_pure_module)
  cmake_parse_arguments(M "" "NAME" "" ${ARGN})
  talovar_firmware_include(include)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  talovar_firmware_sources(${sources})
  add_library(${M_NAME} STATIC ${sources})
  target_include_directories(${M_NAME} PUBLIC include)
  target_compile_options(${M_NAME} PRIVATE ${TALOVAR_WARNINGS} ${TALOVAR_FIRMWARE_FLAGS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(tests)
    talovar_test(${M_NAME}_tests SOURCES ${tests} LIBS ${M_NAME})
  endif()
endfunction()
