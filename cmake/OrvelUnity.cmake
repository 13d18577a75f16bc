# Unity (jumbo) builds: a target's C++ sources compile in batches, each batch
# one translation unit, so the common headers and templates are parsed and
# instantiated once per batch instead of once per source. CI turns it on
# (tools/test with ORVEL_CI=1), where a cold build is paid in full; it stays
# off by default because a batch recompiles whole when one of its sources
# changes, which makes a developer's incremental build coarser.
#
# A source that cannot share a batch gets SKIP_UNITY_BUILD_INCLUSION, with a
# comment saying why. Sources with their own compile options are left out by
# CMake itself.
option(ORVEL_UNITY_BUILD "Compile the libraries and test binaries in unity batches" OFF)
set(ORVEL_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
# The application's layers and the bridge are the bulk of a cold build, and
# their sources share most of their headers: batches of 16 there took a tenth
# less processor time than batches of 8 (app 746 s, now 652 s).
set(ORVEL_LIBRARY_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch of app_core, app_services, app and sheaf")
# Test sources are small beside the application headers each one reads, so
# their binaries take larger batches: two batches of 8 of the PDF screens'
# tests took a quarter more processor time than one of 16.
set(ORVEL_TEST_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch of a test binary")

#   orvel_use_unity(<target> [BATCH <size>])
function(orvel_use_unity target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BATCH" "")
  if(NOT ORVEL_UNITY_BUILD)
    return()
  endif()
  if(NOT arg_BATCH)
    set(arg_BATCH ${ORVEL_UNITY_BATCH_SIZE})
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${arg_BATCH})
  # GCC takes every source of a batch but the batch file itself for a header
  # and then reports a coroutine frame or template holding a type from that
  # source's anonymous namespace, as if the header could be included twice.
  target_compile_options(${target} PRIVATE $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)
endfunction()
