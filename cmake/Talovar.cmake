# Build helpers shared by every module folder.
#
# Every firmware module is a target of its own, named after its folder, with its own public
# include folder and the list of modules it may use (DEPENDS). Its sources see only the headers
# of those modules (and of what they depend on, since their headers include them). The firmware
# image is the union of every module's objects, pre-linked into a single relocatable object (see
# cmake/prelink-firmware.sh and docs/architecture.md, "The firmware image").

set(TALOVAR_WARNINGS -Wall -Wextra -Werror)
set(TALOVAR_FIRMWARE_EXTRA_FLAGS "" CACHE STRING "Extra compile flags for the firmware image's objects")

# Flags for code that runs on the device. No compiler rewrites of printing or allocation calls
# into other library functions (C and C++)...
set(TALOVAR_FIRMWARE_BUILTIN_FLAGS
  -fno-builtin-printf -fno-builtin-puts -fno-builtin-putchar -fno-builtin-fprintf
  -fno-builtin-malloc -fno-builtin-calloc -fno-builtin-realloc -fno-builtin-free
  -fno-builtin-snprintf -fno-builtin-vsnprintf -fno-builtin-sprintf
  # With optimisation the host C library's headers define some of the printing functions inline;
  # clang refuses the firmware's own definitions after those.
  $<$<CXX_COMPILER_ID:Clang>:-D__NO_INLINE__>)
# ... and, in C++, no exceptions, no RTTI needs, and the firmware heap's 8-byte alignment.
set(TALOVAR_FIRMWARE_FLAGS
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -faligned-new=8
  ${TALOVAR_FIRMWARE_BUILTIN_FLAGS})

# The linker joins the image's objects in the format they were compiled for: GNU ld's default is
# the host's 64-bit one.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TALOVAR_PRELINK_EMULATION elf_i386)
else()
  set(TALOVAR_PRELINK_EMULATION default)
endif()

# The symbols that stay global in the firmware image.
set(TALOVAR_FIRMWARE_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/firmware-exports.txt)

define_property(GLOBAL PROPERTY TALOVAR_MODULES BRIEF_DOCS "firmware modules" FULL_DOCS "firmware modules")
define_property(GLOBAL PROPERTY TALOVAR_IMAGE_MODULES BRIEF_DOCS "modules in the image" FULL_DOCS "modules in the image")
define_property(GLOBAL PROPERTY TALOVAR_TEST_IMAGES BRIEF_DOCS "test images" FULL_DOCS "test images")

# Host-side interface target carrying the include folder of every firmware module (our own, not
# third-party code), for tests and the simulator, which may look at anything.
add_library(firmware_headers INTERFACE)

# Records a module: its target, its own include folders and the modules it may use.
function(_talovar_register_module name kind includes depends)
  set_property(GLOBAL APPEND PROPERTY TALOVAR_MODULES ${name})
  set_target_properties(${name} PROPERTIES
    TALOVAR_MODULE_KIND "${kind}"
    TALOVAR_MODULE_INCLUDES "${includes}"
    TALOVAR_MODULE_DEPENDS "${depends}")
endfunction()

function(_talovar_absolute out)
  set(result)
  foreach(path IN LISTS ARGN)
    get_filename_component(abs "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND result "${abs}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# talovar_module_headers(NAME <name> INCLUDE <dir>... [DEPENDS <module>...]): a module that is
# only an interface (the kernel's API, the hardware layer's API, wire formats, register maps).
function(talovar_module_headers)
  cmake_parse_arguments(M "" "NAME" "INCLUDE;DEPENDS" ${ARGN})
  _talovar_absolute(includes ${M_INCLUDE})
  add_library(${M_NAME} INTERFACE)
  target_include_directories(${M_NAME} INTERFACE ${includes})
  target_include_directories(firmware_headers INTERFACE ${includes})
  _talovar_register_module(${M_NAME} headers "${includes}" "${M_DEPENDS}")
endfunction()

# talovar_firmware_module([NAME <name>] [DEPENDS <module>...] [PRIVATE_DEPENDS <module>...]
#                         [SOURCES <src>...] [EXTRA_TEST_LIBS <lib>...] [PURE]): a module folder.
#   <folder>/include/...   public headers
#   <folder>/*.cpp, *.c    firmware sources (and SOURCES, e.g. generated ones), in the image
#   <folder>/*_test.cc     tests, one executable <name>_tests, linked against the firmware image
# NAME defaults to the folder's name (give it where the folder's name alone says little:
# quor_core, cli_shell, sim_hal). The sources see the headers of the modules in DEPENDS and
# PRIVATE_DEPENDS, and of what those modules' DEPENDS lists, and so on: DEPENDS are the modules
# this module's own public headers include (its users see them too), PRIVATE_DEPENDS the ones
# only its sources use. Listing everything in DEPENDS is correct, only less strict.
# A PURE module needs neither the kernel, the allocator nor printing: its tests link its own
# objects instead of the firmware image.
function(talovar_firmware_module)
  cmake_parse_arguments(M "PURE" "NAME" "DEPENDS;PRIVATE_DEPENDS;SOURCES;EXTRA_TEST_LIBS" ${ARGN})
  if(NOT M_NAME)
    get_filename_component(M_NAME "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(includes)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    set(includes ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  _talovar_firmware_objects(${M_NAME} "${sources};${M_SOURCES}" "${includes}" "${M_DEPENDS}"
    "${M_PRIVATE_DEPENDS}" image)
  set_property(GLOBAL APPEND PROPERTY TALOVAR_IMAGE_MODULES ${M_NAME})
  target_include_directories(firmware_headers INTERFACE ${includes})

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(tests AND M_PURE)
    talovar_test(${M_NAME}_tests SOURCES ${tests} LIBS ${M_NAME} ${M_EXTRA_TEST_LIBS})
  elseif(tests)
    talovar_test(${M_NAME}_tests SOURCES ${tests} FIRMWARE LIBS ${M_EXTRA_TEST_LIBS})
  endif()
endfunction()

# talovar_firmware_probe(NAME <name> SOURCES <src>... DEPENDS <module>...): firmware sources
# compiled exactly like a module's, but only on request and never into the image. The layering
# tests build them to show what a module may and may not include.
function(talovar_firmware_probe)
  cmake_parse_arguments(M "" "NAME" "DEPENDS;SOURCES" ${ARGN})
  _talovar_firmware_objects(${M_NAME} "${M_SOURCES}" "" "" "${M_DEPENDS}" probe)
  set_target_properties(${M_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endfunction()

function(_talovar_firmware_objects name sources includes depends private_depends kind)
  add_library(${name} OBJECT ${sources})
  target_include_directories(${name} INTERFACE ${includes})
  target_compile_options(${name} PRIVATE ${TALOVAR_WARNINGS}
    $<$<COMPILE_LANGUAGE:CXX>:${TALOVAR_FIRMWARE_FLAGS}>
    $<$<COMPILE_LANGUAGE:C>:${TALOVAR_FIRMWARE_BUILTIN_FLAGS}>)
  target_compile_definitions(${name} PRIVATE TALOVAR_FIRMWARE=1)
  # Extra flags for the firmware's objects only (the fuzz preset's coverage instrumentation, the
  # CPU cost's block counting).
  target_compile_options(${name} PRIVATE ${TALOVAR_FIRMWARE_EXTRA_FLAGS} ${TALOVAR_CPU_COST_FLAGS})
  _talovar_register_module(${name} ${kind} "${includes}" "${depends}")
  set_target_properties(${name} PROPERTIES TALOVAR_MODULE_PRIVATE_DEPENDS "${private_depends}")
endfunction()

# talovar_firmware_test_image(NAME <image> MODULES <probe>... EXPORTS <prefix>...): the firmware
# image with firmware-side test code added (probes, see talovar_firmware_probe), for a test
# whose code must run inside the image, next to what the image hides. EXPORTS are the names of
# the test code that stay global, beside the image's own allow-list.
function(talovar_firmware_test_image)
  cmake_parse_arguments(M "" "NAME" "MODULES;EXPORTS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TALOVAR_TEST_IMAGES ${M_NAME})
  set_property(GLOBAL PROPERTY TALOVAR_TEST_IMAGE_${M_NAME}_MODULES ${M_MODULES})
  set_property(GLOBAL PROPERTY TALOVAR_TEST_IMAGE_${M_NAME}_EXPORTS ${M_EXPORTS})
endfunction()

# talovar_third_party_module(NAME <name> SOURCES <src>... INCLUDE <dir>... [PRIVATE_INCLUDE <dir>...]
#                            [DEPENDS <module>...] [DEFINITIONS <def>...]): code we did not
# write, compiled into the firmware image with its own flags: its own configuration (through
# DEFINITIONS and include folders), the device's code-generation flags, and no -Werror.
function(talovar_third_party_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;INCLUDE;PRIVATE_INCLUDE;DEPENDS;DEFINITIONS" ${ARGN})
  _talovar_absolute(includes ${M_INCLUDE})
  _talovar_absolute(private_includes ${M_PRIVATE_INCLUDE})
  add_library(${M_NAME} OBJECT ${M_SOURCES})
  target_include_directories(${M_NAME} INTERFACE ${includes} PRIVATE ${private_includes})
  target_compile_definitions(${M_NAME} PUBLIC ${M_DEFINITIONS} PRIVATE TALOVAR_FIRMWARE=1)
  target_compile_options(${M_NAME} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${TALOVAR_FIRMWARE_FLAGS}>
    $<$<COMPILE_LANGUAGE:C>:${TALOVAR_FIRMWARE_BUILTIN_FLAGS}>
    ${TALOVAR_FIRMWARE_EXTRA_FLAGS} ${TALOVAR_CPU_COST_FLAGS})
  _talovar_register_module(${M_NAME} third_party "${includes}" "${M_DEPENDS}")
  set_property(GLOBAL APPEND PROPERTY TALOVAR_IMAGE_MODULES ${M_NAME})
endfunction()

# The modules `name` may use: its DEPENDS and PRIVATE_DEPENDS and, since their headers include
# them, what those list in DEPENDS, and so on. Cycles are allowed (a table and the hook that
# reads it).
function(_talovar_module_closure out name)
  get_property(modules GLOBAL PROPERTY TALOVAR_MODULES)
  get_target_property(queue ${name} TALOVAR_MODULE_DEPENDS)
  get_target_property(private ${name} TALOVAR_MODULE_PRIVATE_DEPENDS)
  if(private)
    list(APPEND queue ${private})
  endif()
  set(seen)
  while(queue)
    list(POP_FRONT queue dep)
    if(dep IN_LIST seen OR dep STREQUAL name)
      continue()
    endif()
    if(NOT dep IN_LIST modules)
      message(FATAL_ERROR "firmware module ${name} depends on ${dep}, which is not a firmware module")
    endif()
    list(APPEND seen ${dep})
    get_target_property(more ${dep} TALOVAR_MODULE_DEPENDS)
    if(more)
      list(APPEND queue ${more})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# talovar_test(<name> SOURCES <src>... [LIBS <lib>...] [FIRMWARE | IMAGE <image>] [TIMEOUT <s>]):
# a GoogleTest executable; FIRMWARE links the firmware image, IMAGE a test image
# (talovar_firmware_test_image). Every test runs in a process of its own (the machine and the
# firmware are process-wide). TIMEOUT (120 s) bounds each test's wall time, times
# TALOVAR_TEST_TIME_SCALE.
function(talovar_test name)
  cmake_parse_arguments(T "FIRMWARE" "IMAGE;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${TALOVAR_TEST_TIME_SCALE}")
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${TALOVAR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} talovar_test_main GTest::gtest GTest::gmock)
  if(T_FIRMWARE AND NOT T_IMAGE)
    set(T_IMAGE firmware)
  endif()
  if(T_IMAGE)
    # The firmware image, the machine and the kernel call into each other.
    target_link_libraries(${name} PRIVATE firmware_headers
      "$<LINK_GROUP:RESCAN,${T_IMAGE},talovar_sim,talovar_rtos>")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# Pre-links the objects of `modules` into build/firmware/<file>.o, a static library `target`.
function(_talovar_prelink target file exports modules)
  set(objects)
  foreach(module IN LISTS modules)
    list(APPEND objects $<TARGET_OBJECTS:${module}>)
  endforeach()
  set(image ${CMAKE_BINARY_DIR}/firmware/${file}.o)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/prelink-firmware.sh ${CMAKE_LINKER} ${TALOVAR_PRELINK_EMULATION}
            ${CMAKE_OBJCOPY} ${CMAKE_NM}
            ${exports} ${image} ${objects}
    DEPENDS ${modules} ${objects} ${CMAKE_SOURCE_DIR}/cmake/prelink-firmware.sh ${exports}
    COMMAND_EXPAND_LISTS
    COMMENT "Pre-linking the firmware image ${file}.o")
  set_source_files_properties(${image} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  add_library(${target} STATIC ${image})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()

# Gives every module the include folders it may use and builds the firmware image from every
# module's objects. Called once, at the end of the top level, when all modules are known.
function(talovar_build_firmware)
  get_property(modules GLOBAL PROPERTY TALOVAR_MODULES)

  # The machine may have a system copy of a third-party library's headers (libmbedtls-dev for
  # host code) on the compiler's default path. A firmware module that has not declared the
  # library must not compile against them: it finds a header of the same name here, last on its
  # include path, which stops the build. A module that declared the library finds the real one
  # first.
  set(undeclared ${CMAKE_BINARY_DIR}/firmware/undeclared)
  foreach(module IN LISTS modules)
    get_target_property(kind ${module} TALOVAR_MODULE_KIND)
    if(NOT kind STREQUAL "third_party")
      continue()
    endif()
    get_target_property(dirs ${module} TALOVAR_MODULE_INCLUDES)
    foreach(dir IN LISTS dirs)
      file(GLOB_RECURSE headers RELATIVE ${dir} ${dir}/*.h)
      foreach(header IN LISTS headers)
        file(CONFIGURE OUTPUT ${undeclared}/${header} CONTENT
          "#error \"${header} belongs to the firmware module ${module}: declare it in this module's DEPENDS\"\n")
      endforeach()
    endforeach()
  endforeach()

  foreach(module IN LISTS modules)
    get_target_property(kind ${module} TALOVAR_MODULE_KIND)
    if(kind STREQUAL "headers")
      continue()
    endif()
    _talovar_module_closure(deps ${module})
    get_target_property(own ${module} TALOVAR_MODULE_INCLUDES)
    set(includes ${own})
    set(definitions)
    foreach(dep IN LISTS deps)
      get_target_property(dep_includes ${dep} TALOVAR_MODULE_INCLUDES)
      list(APPEND includes ${dep_includes})
      # A third-party library's configuration is part of its headers' meaning.
      get_target_property(dep_definitions ${dep} INTERFACE_COMPILE_DEFINITIONS)
      if(dep_definitions)
        list(APPEND definitions ${dep_definitions})
      endif()
    endforeach()
    target_include_directories(${module} PRIVATE ${includes} ${undeclared})
    target_compile_definitions(${module} PRIVATE ${definitions})
  endforeach()

  get_property(image_modules GLOBAL PROPERTY TALOVAR_IMAGE_MODULES)
  _talovar_prelink(firmware firmware ${TALOVAR_FIRMWARE_EXPORTS} "${image_modules}")

  get_property(test_images GLOBAL PROPERTY TALOVAR_TEST_IMAGES)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TALOVAR_FIRMWARE_EXPORTS})
  foreach(test_image IN LISTS test_images)
    get_property(extra GLOBAL PROPERTY TALOVAR_TEST_IMAGE_${test_image}_MODULES)
    get_property(extra_exports GLOBAL PROPERTY TALOVAR_TEST_IMAGE_${test_image}_EXPORTS)
    file(READ ${TALOVAR_FIRMWARE_EXPORTS} exports)
    string(REPLACE ";" "\n" extra_exports "${extra_exports}")
    set(exports_file ${CMAKE_BINARY_DIR}/firmware/${test_image}-exports.txt)
    file(CONFIGURE OUTPUT ${exports_file} CONTENT "${exports}\n# The test's own code.\n${extra_exports}\n")
    _talovar_prelink(${test_image} ${test_image} ${exports_file} "${image_modules};${extra}")
  endforeach()
endfunction()
