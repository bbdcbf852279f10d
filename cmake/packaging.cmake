# Installing on Linux: the desktop entry, the icon theme images and the AppStream
# metadata beside the program, so desktops list, name and draw it; and a .deb of it.
# The program itself is installed by app/CMakeLists.txt.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
set(KORVENA_APP_ID com.korvena.desktop)
set(packaging_dir ${PROJECT_SOURCE_DIR}/app/packaging)
set(icons_dir ${PROJECT_SOURCE_DIR}/app/icons)

install(FILES ${packaging_dir}/${KORVENA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/${KORVENA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# hicolor: the icon group's sizes and 128 px, under the identifier, the name the
# desktop entry and the window's application id give.
set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(size 16 24 32 48 64 256)
  install(FILES ${icons_dir}/group/${size}.png DESTINATION ${hicolor}/${size}x${size}/apps
          RENAME ${KORVENA_APP_ID}.png)
endforeach()
install(FILES ${icons_dir}/128x128.png DESTINATION ${hicolor}/128x128/apps RENAME ${KORVENA_APP_ID}.png)
install(FILES ${PROJECT_SOURCE_DIR}/src/icone.svg DESTINATION ${hicolor}/scalable/apps
        RENAME ${KORVENA_APP_ID}.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvena)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Korvena)
set(CPACK_PACKAGE_CONTACT Korvena)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KORVENA civil engineering platform on the desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Shows the KORVENA web platform in its own window, keeps the window on the\nplatform's sites and hands every other link to the default browser.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.korvena.tech)
# The run-time libraries come from what the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The engine's spell checker finds the Brazilian Portuguese dictionary there;
# without it the program runs with no spell checking.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS hunspell-pt-br)
include(CPack)
