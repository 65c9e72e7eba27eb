# GoogleTest and GoogleMock compiled with this build's flags from the source copy Debian ships
# with libgtest-dev (/usr/src/googletest); it names its targets GTest::gtest and GTest::gmock, as
# find_package(GTest) does.
set(TALOVAR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, for builds that cannot link the system's")
if(NOT EXISTS ${TALOVAR_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's source is not in ${TALOVAR_GTEST_SOURCE}: run scripts/setup")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${TALOVAR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
