# How hard the compiler optimises C++. The default keeps the build type's
# level (-O2 for RelWithDebInfo); CI (tools/test with ORVEL_CI=1) asks for 1:
# a unity batch of the application compiles in about half the processor time
# at -O1, and what the tests spend their time in (the engine's C, MuPDF, Qt)
# keeps its own optimisation. Shipped builds never set it.
set(ORVEL_CXX_OPTIMIZE "" CACHE STRING "C++ optimisation level for this build (empty: the build type's)")
if(NOT ORVEL_CXX_OPTIMIZE STREQUAL "")
  if(NOT ORVEL_CXX_OPTIMIZE MATCHES "^[0-3sg]$")
    message(FATAL_ERROR "ORVEL_CXX_OPTIMIZE is one of 0 1 2 3 s g, not \"${ORVEL_CXX_OPTIMIZE}\"")
  endif()
  # After the build type's -O on the command line, so it wins.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-O${ORVEL_CXX_OPTIMIZE}>)
  if(ORVEL_CXX_OPTIMIZE MATCHES "^[01sg]$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Without -O2's value tracking GCC reports std::optional and variant
    # members as maybe uninitialised where they are not; the -O2 build
    # (tools/test without ORVEL_CI) still checks them.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
  endif()
endif()

# The test binaries' own sources: mostly calls into the libraries and
# GoogleTest's macros, whose code runs once. CI compiles them at -O0, which
# costs a fifth less of the compiler's time than -O1; the libraries, the
# engine and the test support keep their level.
set(ORVEL_TEST_CXX_OPTIMIZE "" CACHE STRING "C++ optimisation level of the test binaries' own sources (empty: the build's)")
if(NOT ORVEL_TEST_CXX_OPTIMIZE STREQUAL "" AND NOT ORVEL_TEST_CXX_OPTIMIZE MATCHES "^[0-3sg]$")
  message(FATAL_ERROR "ORVEL_TEST_CXX_OPTIMIZE is one of 0 1 2 3 s g, not \"${ORVEL_TEST_CXX_OPTIMIZE}\"")
endif()
