# Image reduction, PDF/A and office conversions: a static library of their
# own so their tests can call them directly; the engine links it in.
file(GLOB_RECURSE orvel_convert_sources CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/src/convert/*.c"
  "${CMAKE_CURRENT_SOURCE_DIR}/src/convert/*.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/src/convert/*.h")
add_library(orvel_convert STATIC ${orvel_convert_sources})
set_target_properties(orvel_convert PROPERTIES
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  POSITION_INDEPENDENT_CODE ON)
target_include_directories(orvel_convert PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/src")

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVEL_CONVERT_DEPS REQUIRED IMPORTED_TARGET libzip pugixml fontconfig)
# Debian's MuPDF is static only and its pkg-config file is stale, so the
# archives are named by hand.
target_link_libraries(orvel_convert PUBLIC
  mupdf mupdf-third freetype harfbuzz mujs gumbo openjp2 jbig2dec jpeg z m Threads::Threads
  PkgConfig::ORVEL_CONVERT_DEPS)

# The engine compiles these sources through the static library only.
get_target_property(orvel_engine_sources orvel_pdf_engine SOURCES)
list(REMOVE_ITEM orvel_engine_sources ${orvel_convert_sources})
set_property(TARGET orvel_pdf_engine PROPERTY SOURCES ${orvel_engine_sources})
target_link_libraries(orvel_pdf_engine PRIVATE orvel_convert)

# The conversion tests and the compression benchmark call the library
# directly; their targets exist only once the whole tree is read.
function(orvel_convert_link_consumers)
  foreach(t engine_convert_tests engine_tests compress_bench)
    if(TARGET ${t})
      target_link_libraries(${t} PRIVATE orvel_convert)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL orvel_convert_link_consumers)
