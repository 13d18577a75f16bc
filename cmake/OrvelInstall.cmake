# What `cmake --install` puts under the prefix: the program and its libraries
# and assets in lib/orvel (the program loads data/app.so beside itself), a
# link to the program in bin, and the desktop entry, icons and AppStream
# metadata that let the desktop list Orvel and open files with it.
set(ORVEL_INSTALL_ROOT "${CMAKE_INSTALL_LIBDIR}/orvel")
set(ORVEL_DESKTOP_ID "org.orvel.Orvel")
set(ORVEL_ICON_SIZES 16 22 24 32 48 64 128 256 512)

add_executable(orvel_icon_render host/icon_render.cpp)
target_link_libraries(orvel_icon_render PRIVATE Qt6::Gui Qt6::Svg)
set(orvel_icon_dir "${CMAKE_BINARY_DIR}/icons")
set(orvel_icon_pngs)
foreach(size IN LISTS ORVEL_ICON_SIZES)
  list(APPEND orvel_icon_pngs "${orvel_icon_dir}/${size}.png")
endforeach()
add_custom_command(
  OUTPUT ${orvel_icon_pngs}
  COMMAND orvel_icon_render "${CMAKE_SOURCE_DIR}/assets/desktop/${ORVEL_DESKTOP_ID}.svg" "${orvel_icon_dir}"
          ${ORVEL_ICON_SIZES}
  DEPENDS orvel_icon_render "${CMAKE_SOURCE_DIR}/assets/desktop/${ORVEL_DESKTOP_ID}.svg"
  COMMENT "Rendering the program's icon")
add_custom_target(orvel_icons ALL DEPENDS ${orvel_icon_pngs})

install(TARGETS orvel RUNTIME DESTINATION "${ORVEL_INSTALL_ROOT}")
install(TARGETS app app_services app_core app_vision app_codecs orvel_zip_library orvel_printer orvel_pdf_engine
  orvel_pdf_repack
  LIBRARY DESTINATION "${ORVEL_INSTALL_ROOT}/data")
if(TARGET orvel_camera)
  install(TARGETS orvel_camera LIBRARY DESTINATION "${ORVEL_INSTALL_ROOT}/data")
endif()
install(DIRECTORY "${CMAKE_SOURCE_DIR}/assets/"
  DESTINATION "${ORVEL_INSTALL_ROOT}/data/assets"
  PATTERN "desktop" EXCLUDE)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${ORVEL_INSTALL_ROOT}/orvel\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orvel\" SYMBOLIC)")
install(FILES "${CMAKE_SOURCE_DIR}/assets/desktop/${ORVEL_DESKTOP_ID}.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/assets/desktop/${ORVEL_DESKTOP_ID}.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${CMAKE_SOURCE_DIR}/assets/desktop/${ORVEL_DESKTOP_ID}.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
foreach(size IN LISTS ORVEL_ICON_SIZES)
  install(FILES "${orvel_icon_dir}/${size}.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
    RENAME "${ORVEL_DESKTOP_ID}.png")
endforeach()
