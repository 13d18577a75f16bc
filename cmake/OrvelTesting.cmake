# One test binary per module: every folder under tests/ that holds *_test.cpp
# files becomes one binary, named after its path (tests/app/core -> app_core_tests).
#
#   orvel_add_test_module(<dir> [LINKS libs...] [DEFINES defs...] [DEPENDS targets...] [HELPERS files...])
#
# LINKS are linked privately, DEFINES become compile definitions, DEPENDS are
# built before the binary (programs or libraries the tests start or load),
# HELPERS are fixture headers of another folder this one uses (built into
# the binary, so that their Qt objects get their meta-object code).
function(orvel_add_test_module dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS;DEFINES;DEPENDS;HELPERS")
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
  add_executable(${target} ${sources} ${helpers} ${arg_HELPERS})
  orvel_automoc(${target})
  target_link_libraries(${target} PRIVATE orvel_test_support ${arg_LINKS})
  if(arg_DEFINES)
    target_compile_definitions(${target} PRIVATE ${arg_DEFINES})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()
  # After the build's -O, so it wins; the precompiled header is made with it.
  if(NOT ORVEL_TEST_CXX_OPTIMIZE STREQUAL "")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O${ORVEL_TEST_CXX_OPTIMIZE}>)
  endif()
  # Binaries that see the same macros share one precompiled header.
  orvel_pch_key(pch_key ${target})
  orvel_use_pch(${target} TESTS KEY "${pch_key};${arg_DEFINES}")
  orvel_use_unity(${target} BATCH ${ORVEL_TEST_UNITY_BATCH_SIZE})
  # Test binaries run from the build tree; the engine and the application
  # libraries are found there.
  set_property(TARGET ${target} PROPERTY BUILD_RPATH "${ORVEL_DATA_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    # One variable only: a list here would be split into separate properties.
    # The shared test main picks the offscreen platform itself.
    PROPERTIES ENVIRONMENT "ORVEL_PDF_ENGINE=${ORVEL_DATA_DIR}/liborvel_pdf_engine.so")
endfunction()
