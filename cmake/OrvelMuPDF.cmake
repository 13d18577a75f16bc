# MuPDF as one imported target. Debian ships it as static archives only
# (built PIC) and its pkg-config file is stale, so the archives and the
# libraries they need are named here, once.
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
find_library(MUPDF_LIBRARY NAMES libmupdf.a mupdf REQUIRED)
find_library(MUPDF_THIRD_LIBRARY NAMES libmupdf-third.a mupdf-third REQUIRED)
find_package(Threads REQUIRED)

add_library(MuPDF::MuPDF STATIC IMPORTED GLOBAL)
set_target_properties(MuPDF::MuPDF PROPERTIES
  IMPORTED_LOCATION "${MUPDF_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${MUPDF_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES
    "${MUPDF_THIRD_LIBRARY};mujs;gumbo;openjp2;jbig2dec;jpeg;harfbuzz;freetype;z;m;Threads::Threads")
