# moc for the targets that use AUTOMOC, without the compiler's own include
# folders. CMake hands moc those folders so that it can follow every include,
# but moc only looks for macros, and the standard library defines none it
# reads: following <functional>, <vector> and the rest took two thirds of
# its time (about 2 s a header), and the app library's moc step ran before
# any of its sources could compile. The generated files are the same.
#
#   orvel_automoc(<target>)
get_target_property(orvel_real_moc Qt6::moc IMPORTED_LOCATION)
set(orvel_moc_skipped "")
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  string(APPEND orvel_moc_skipped " \"-I${dir}\"")
endforeach()
set(ORVEL_MOC "${CMAKE_BINARY_DIR}/orvel-moc")
file(CONFIGURE OUTPUT "${ORVEL_MOC}" @ONLY CONTENT [=[#!/bin/bash
# Runs moc without the compiler's include folders (see cmake/OrvelMoc.cmake).
skipped=(@orvel_moc_skipped@)
args=()
for arg in "$@"; do
  keep=1
  for s in "${skipped[@]}"; do
    if [ "$arg" = "$s" ]; then keep=0; break; fi
  done
  [ $keep = 1 ] && args+=("$arg")
done
exec "@orvel_real_moc@" "${args[@]}"
]=])
file(CHMOD "${ORVEL_MOC}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

function(orvel_automoc target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOMOC_EXECUTABLE "${ORVEL_MOC}")
endfunction()
