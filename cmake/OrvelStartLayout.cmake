# Code layout of the libraries every start maps (the application's layers,
# with the bridge linked into them). The kernel maps a library's code from
# the page cache a block at a time around each page a start runs, so code
# run at start spread over the whole text made nearly all of it resident
# for the first screen. Two things pack it:
#
# - The sections GCC gives by kind stay apart (-z keep-text-section-prefix):
#   every object's static constructors (.text.startup) lie together, as do
#   the parts the compiler split off as cold (.text.unlikely), instead of
#   one of each in every object's code (GNU ld's own script groups them
#   without being told). GCC puts them there from -O2 on
#   (-freorder-functions), at -O1 and -Og (CI's build) when told; without
#   optimisation it does not.
# - Each function in a section of its own (-ffunction-sections), laid out
#   first when tools/start_functions.txt names it: the functions a start
#   runs up to the idle first screen, as tools/start-functions records
#   them. A name the list holds that no longer exists is passed over, and
#   a function missing from it is only laid out where it would be without
#   the list, so a stale list costs memory, never correctness. lld reads
#   the list; with another linker the functions keep their order.
set(ORVEL_START_FUNCTIONS "${CMAKE_SOURCE_DIR}/tools/start_functions.txt")
if(ORVEL_CXX_OPTIMIZE MATCHES "^[1g]$")
  set(ORVEL_START_REORDER "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-freorder-functions>")
else()
  set(ORVEL_START_REORDER "")
endif()

function(orvel_start_layout target)
  target_compile_options(${target} PRIVATE -ffunction-sections ${ORVEL_START_REORDER})
  if(ORVEL_HAVE_LLD)
    target_link_options(${target} PRIVATE "-Wl,-z,keep-text-section-prefix"
      "-Wl,--symbol-ordering-file=${ORVEL_START_FUNCTIONS}" "-Wl,--no-warn-symbol-ordering")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${ORVEL_START_FUNCTIONS}")
  endif()
endfunction()

# Whether the compiler puts the static constructors apart: it does when it
# optimises (the linking.start_layout test checks it only then, and only
# where lld keeps them in a section of their own).
if(ORVEL_CXX_OPTIMIZE STREQUAL "0" OR (ORVEL_CXX_OPTIMIZE STREQUAL "" AND CMAKE_BUILD_TYPE STREQUAL "Debug"))
  set(ORVEL_STARTUP_SECTION OFF)
else()
  set(ORVEL_STARTUP_SECTION ON)
endif()
