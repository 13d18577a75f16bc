# Codec libraries of the image engine, for the formats Qt's image plugins
# cannot read or write: GIF writing (giflib), PSD reading and TGA writing
# (stb), OpenEXR reading, EXIF metadata (libexif), WebP with its metadata
# chunks and animations (libwebp, libwebpmux), and lossless JPEG turns that
# drop metadata without re-encoding (libturbojpeg).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVEL_IMAGE_CODECS REQUIRED IMPORTED_TARGET OpenEXR libexif stb libwebp libwebpmux libturbojpeg)
find_library(ORVEL_GIF_LIBRARY gif REQUIRED)
# Linked by the codec library alone, which the services load when first asked.
target_link_libraries(app_codecs PRIVATE PkgConfig::ORVEL_IMAGE_CODECS ${ORVEL_GIF_LIBRARY})
