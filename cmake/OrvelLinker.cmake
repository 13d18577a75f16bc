# Links with lld where the compiler can use it: GNU ld spends seconds on each
# of the hundred test binaries that lld links in a tenth of that time.
# -DORVEL_LINKER=default keeps the compiler's own linker.
set(ORVEL_LINKER "lld" CACHE STRING "Linker: lld (when the compiler can use it) or default")
set_property(CACHE ORVEL_LINKER PROPERTY STRINGS lld default)
if(ORVEL_LINKER STREQUAL "lld")
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" ORVEL_HAVE_LLD)
  if(ORVEL_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    message(STATUS "lld is not usable here; linking with the compiler's own linker")
  endif()
elseif(NOT ORVEL_LINKER STREQUAL "default")
  message(FATAL_ERROR "ORVEL_LINKER is lld or default, not \"${ORVEL_LINKER}\"")
endif()
