# Included by the top-level CMakeLists: builds fuzz/ with clang as an
# external project and registers a smoke run of every target with ctest.
option(ORVEL_BUILD_FUZZERS "Build the libFuzzer targets with clang and smoke-test them" ON)
if(NOT ORVEL_BUILD_FUZZERS)
  return()
endif()
find_program(ORVEL_CLANGXX NAMES clang++-14 clang++)
if(NOT ORVEL_CLANGXX)
  message(STATUS "Fuzz targets: clang++ not found, skipped")
  return()
endif()
# clang needs its sanitizer and fuzzer runtimes; try one tiny target.
execute_process(
  COMMAND "${ORVEL_CLANGXX}" -fsanitize=fuzzer,address "${CMAKE_SOURCE_DIR}/fuzz/probe/probe.cpp"
          -o "${CMAKE_BINARY_DIR}/fuzz-probe"
  RESULT_VARIABLE orvel_fuzz_probe OUTPUT_QUIET ERROR_QUIET)
if(orvel_fuzz_probe EQUAL 0)
  set(orvel_clang_fuzzes ON)
endif()
if(NOT orvel_clang_fuzzes)
  message(STATUS "Fuzz targets: ${ORVEL_CLANGXX} cannot build libFuzzer targets, skipped")
  return()
endif()

include(ExternalProject)
set(orvel_fuzz_dir "${CMAKE_BINARY_DIR}/fuzz-clang")
set(orvel_fuzz_targets pdf_object_reader_fuzz pdf_page_tree_fuzz
  rtf_fuzz odf_fuzz xlsx_fuzz number_format_fuzz text_fuzz xml_scanner_fuzz
  formula_refs_fuzz cell_input_fuzz type1_cff_fuzz doc_edit_fuzz xlsx_model_fuzz text_edit_fuzz
  markup_json_fuzz app_json_fuzz image_probe_fuzz picture_reader_fuzz engine_request_fuzz sheaf_answer_fuzz signing_json_fuzz
  account_answer_fuzz cloud_answer_fuzz update_config_fuzz legal_document_fuzz conversion_bounds_fuzz
  office_clean_fuzz)
string(REGEX REPLACE "clang\\+\\+" "clang" orvel_clang_c "${ORVEL_CLANGXX}")
set(orvel_fuzz_args
  -DCMAKE_CXX_COMPILER=${ORVEL_CLANGXX}
  -DCMAKE_C_COMPILER=${orvel_clang_c}
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DORVEL_DEBUG_INFO=${ORVEL_DEBUG_INFO}
  -DORVEL_CXX_OPTIMIZE=${ORVEL_CXX_OPTIMIZE}
  -DORVEL_UNITY_BUILD=${ORVEL_UNITY_BUILD}
  -DORVEL_UNITY_BATCH_SIZE=${ORVEL_UNITY_BATCH_SIZE}
  -DORVEL_LINKER=${ORVEL_LINKER}
  -DCMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH}
  # The targets link this build's app_core (catalogue, models) as it is.
  -DORVEL_APP_CORE=$<TARGET_FILE:app_core>
  -DORVEL_APP_CORE_INCLUDE=${CMAKE_BINARY_DIR}/app/generated
  # and the layers' include roots, the trees of links app/CMakeLists.txt makes.
  -DORVEL_INCLUDE_TREES=${CMAKE_BINARY_DIR}/include)
if(CCACHE_PROGRAM)
  list(APPEND orvel_fuzz_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM} -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()
ExternalProject_Add(orvel_fuzzers
  SOURCE_DIR "${CMAKE_SOURCE_DIR}/fuzz/clang"
  BINARY_DIR "${orvel_fuzz_dir}"
  CMAKE_ARGS ${orvel_fuzz_args}
  DEPENDS app_core
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

foreach(target IN LISTS orvel_fuzz_targets)
  string(REPLACE "_fuzz" "" corpus "${target}")
  # New inputs go into the first folder (in the build tree); the checked-in
  # seeds are only read.
  file(MAKE_DIRECTORY "${orvel_fuzz_dir}/found/${corpus}")
  set(seeds "${CMAKE_SOURCE_DIR}/fuzz/corpus/${corpus}")
  # The ODF target reads every ODF kind, spreadsheets included.
  if(corpus STREQUAL "odf")
    list(APPEND seeds "${CMAKE_SOURCE_DIR}/fuzz/corpus/ods")
  endif()
  # The sheet editor's reader takes the viewer's workbooks too.
  if(corpus STREQUAL "xlsx_model")
    list(APPEND seeds "${CMAKE_SOURCE_DIR}/fuzz/corpus/xlsx")
  endif()
  add_test(NAME fuzz.${corpus}
    COMMAND "${orvel_fuzz_dir}/${target}" -runs=2000 -seed=1 -max_total_time=120 -rss_limit_mb=2048
            "${orvel_fuzz_dir}/found/${corpus}" ${seeds})
endforeach()
