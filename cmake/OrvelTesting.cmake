# One test binary per module: every folder under tests/ that holds *_test.cpp
# files becomes one binary, named after its path (tests/app/core -> app_core_tests).
function(orvel_add_test_module dir)
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/tests" "${dir}")
  string(REPLACE "/" "_" name "${rel}")
  set(target "${name}_tests")
  file(GLOB helpers CONFIGURE_DEPENDS "${dir}/*.h" "${dir}/*_fixture.cpp")
  if(ORVEL_SHARED_TEST_SOURCES)
    list(REMOVE_ITEM helpers ${ORVEL_SHARED_TEST_SOURCES})
  endif()
  add_executable(${target} ${sources} ${helpers})
  target_link_libraries(${target} PRIVATE orvel_test_support ${ARGN})
  list(LENGTH sources source_count)
  if(source_count GREATER 3)
    orvel_use_pch(${target} TESTS)
  endif()
  # Test binaries run from the build tree; the engine and the application
  # library are found there.
  set_property(TARGET ${target} PROPERTY BUILD_RPATH "${ORVEL_DATA_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    # One variable only: a list here would be split into separate properties.
    # The shared test main picks the offscreen platform itself.
    PROPERTIES ENVIRONMENT "ORVEL_PDF_ENGINE=${ORVEL_DATA_DIR}/liborvel_pdf_engine.so")
endfunction()
