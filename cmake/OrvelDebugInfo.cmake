# How much debug information the build writes. "full" (the default, for
# tools/build) is -g as RelWithDebInfo has it; "lines" (CI, through
# tools/test) keeps only functions and line tables (-g1): backtraces and
# sanitizer reports still name file and line, while the compiler and the
# linker handle a fraction of the data.
set(ORVEL_DEBUG_INFO "full" CACHE STRING "Debug information: full or lines")
set_property(CACHE ORVEL_DEBUG_INFO PROPERTY STRINGS full lines)
if(ORVEL_DEBUG_INFO STREQUAL "lines")
  # After the build type's -g on the command line, so it wins.
  add_compile_options(-g1)
elseif(NOT ORVEL_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "ORVEL_DEBUG_INFO is full or lines, not \"${ORVEL_DEBUG_INFO}\"")
endif()
