# Precompiled headers: the Qt, QCoro and standard headers that most sources
# include, parsed once per target instead of once per source. Worth it for
# targets of several sources; building the header costs about as much as
# compiling two or three sources.
#
#   orvel_use_pch(<target> CORE|GUI|WIDGETS|TESTS [KEY <text>])
#
# The level names the most a target may see, so the precompiled header never
# lets a source use what its target does not link: CORE is Qt Core and QCoro,
# GUI adds Qt Gui and Qt Concurrent, WIDGETS adds Qt Widgets, TESTS adds Qt
# Test and GoogleTest. C sources are left alone.
option(ORVEL_PCH "Precompile the common Qt, QCoro and standard headers" ON)

set(orvel_pch_CORE
  <algorithm> <array> <cmath> <cstring> <exception> <functional> <map> <memory> <optional>
  <stdexcept> <utility> <vector>
  <QByteArray> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject> <QPointer> <QSet>
  <QString> <QStringList> <QTimer>
  <QCoroTask>)
set(orvel_pch_GUI ${orvel_pch_CORE}
  <QImage> <QPainter> <QtConcurrent/QtConcurrentRun> <QCoroFuture>)
set(orvel_pch_WIDGETS ${orvel_pch_GUI}
  <QApplication> <QHBoxLayout> <QLabel> <QLineEdit> <QPushButton> <QScrollArea> <QVBoxLayout>
  <QWidget>)
set(orvel_pch_TESTS ${orvel_pch_WIDGETS}
  <QTemporaryDir> <QTest> <gtest/gtest.h>)

function(orvel_use_pch target level)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "KEY" "")
  if(NOT ORVEL_PCH)
    return()
  endif()
  if(NOT DEFINED orvel_pch_${level})
    message(FATAL_ERROR "orvel_use_pch(${target} ${level}): the level is CORE, GUI, WIDGETS or TESTS")
  endif()
  # Test binaries built with the same flags (told apart by KEY) share one
  # header: the first builds it, the others reuse it. GCC refuses a header
  # made with a macro the source does not define alike, and one made without
  # a macro the header reads (<QTest> pulls in its Gui, Widgets and Network
  # parts by QT_<module>_LIB): -Winvalid-pch, an error with -Werror. So KEY
  # holds what the binary defines (orvel_pch_key). Libraries keep their own.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    string(MD5 key "${level};${arg_KEY}")
    get_property(first GLOBAL PROPERTY orvel_pch_program_${key})
    if(first)
      target_precompile_headers(${target} REUSE_FROM ${first})
      return()
    endif()
    set_property(GLOBAL PROPERTY orvel_pch_program_${key} ${target})
  endif()
  set(headers "")
  foreach(header IN LISTS orvel_pch_${level})
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# What decides the macros a test binary's sources see before its own: the Qt
# modules whose usage requirements reach it (their QT_<module>_LIB) and the
# definitions its links pass on, through what it links and what those pass
# on, sorted. The binary's own definitions are added by the caller.
#
#   orvel_pch_key(<out-var> <target>)
function(orvel_pch_key out target)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  set(seen "")
  set(key "")
  while(queue)
    list(POP_FRONT queue item)
    # Link-only entries and other generator expressions pass on no definitions.
    if(item MATCHES "^\\$<" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    if(item MATCHES "^Qt6::(.+)$")
      list(APPEND key "${CMAKE_MATCH_1}")
    endif()
    if(TARGET "${item}")
      get_target_property(defines "${item}" INTERFACE_COMPILE_DEFINITIONS)
      if(defines AND NOT item MATCHES "^Qt6::")
        list(APPEND key ${defines})
      endif()
      get_target_property(passed "${item}" INTERFACE_LINK_LIBRARIES)
      if(passed)
        list(APPEND queue ${passed})
      endif()
    endif()
  endwhile()
  list(REMOVE_DUPLICATES key)
  list(SORT key)
  set(${out} "${key}" PARENT_SCOPE)
endfunction()
