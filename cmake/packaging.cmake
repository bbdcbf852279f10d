# Packages. On Windows: an MSI built with wixl from what `cmake --install`
# puts in a staging folder. On Linux: the desktop entry, the icon theme images
# and the AppStream metadata beside the program, so desktops list, name and
# draw it; and a .deb of it. The program itself is installed by app/CMakeLists.txt.

if(WIN32)
  find_program(KORVENA_WIXL wixl)
  find_program(KORVENA_MSIBUILD msibuild)
  if(NOT KORVENA_WIXL OR NOT KORVENA_MSIBUILD)
    message(STATUS "No wixl or msibuild (msitools): no Windows package (scripts/install-deps installs them)")
    return()
  endif()
  # Fixed for the product's whole life: it is how a newer package finds the
  # installed one and replaces it.
  set(KORVENA_UPGRADE_CODE B6299D21-6D07-48B3-A861-503490ABCB4E)

  # The package's custom action (the notice of a missing WebView2 runtime):
  # Windows Installer loads it from the package's Binary table.
  add_library(korvena_acoes_instalador MODULE ${PROJECT_SOURCE_DIR}/app/packaging/acoes_instalador.cpp)
  target_link_libraries(korvena_acoes_instalador PRIVATE korvena_configuracao shell_win32 msi)
  # Loaded into Windows Installer's own process: no runtime DLL of the
  # compiler; stripped, as it travels inside every package.
  target_link_options(korvena_acoes_instalador PRIVATE -static -s)
  set_target_properties(korvena_acoes_instalador PROPERTIES PREFIX "" OUTPUT_NAME acoes_instalador)

  # The command that packs the staged install tree `stage` into `output` with
  # the package version `version`, into the variable named by `out`.
  function(korvena_msi_pack_command out output version stage)
    set(${out} ${CMAKE_COMMAND}
      -DSTAGE=${stage} -DVERSION=${version} -DOUTPUT=${output} -DWORK=${stage}-wxs
      -DTEMPLATE=${PROJECT_SOURCE_DIR}/app/packaging/korvena.wxs.in
      -DICON=${PROJECT_SOURCE_DIR}/app/icons/icon.ico
      -DPRODUCT=KORVENA -DPUBLISHER=Korvena -DHOMEPAGE=https://www.korvena.tech
      -DMAIN_EXE=KORVENA.exe -DUPGRADE_CODE=${KORVENA_UPGRADE_CODE} -DAPP_ID=com.korvena.desktop
      -DACTIONS_DLL=$<TARGET_FILE:korvena_acoes_instalador>
      -DWIXL=${KORVENA_WIXL} -DMSIBUILD=${KORVENA_MSIBUILD}
      -DSIGN=${PROJECT_SOURCE_DIR}/scripts/sign-windows
      -P ${PROJECT_SOURCE_DIR}/cmake/windows-msi.cmake PARENT_SCOPE)
  endfunction()

  # The commands that stage the install tree in `stage`, add the files listed
  # after EXTRA to the program's folder, and build `output` with the package
  # version `version`, into the variable named by `out`.
  function(korvena_msi_commands out output version stage)
    cmake_parse_arguments(ARG "" "" "EXTRA" ${ARGN})
    set(commands
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
      COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${stage} --strip)
    foreach(extra IN LISTS ARG_EXTRA)
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${extra} ${stage}/bin/)
    endforeach()
    korvena_msi_pack_command(pack ${output} ${version} ${stage})
    list(APPEND commands COMMAND ${pack})
    set(${out} ${commands} PARENT_SCOPE)
  endfunction()

  # Always staged afresh: whatever the install rules add is in the package.
  set(KORVENA_MSI ${PROJECT_BINARY_DIR}/KORVENA-${PROJECT_VERSION}.msi)
  korvena_msi_commands(commands ${KORVENA_MSI} ${PROJECT_VERSION} ${PROJECT_BINARY_DIR}/msi-stage)
  add_custom_target(windows_package ${commands} COMMENT "Building ${KORVENA_MSI}" VERBATIM)
  add_dependencies(windows_package korvena korvena_acoes_instalador)
  # Where scripts/package-windows finds the package.
  file(WRITE ${PROJECT_BINARY_DIR}/windows-package-path.txt "${KORVENA_MSI}\n")
  return()
endif()

include(GNUInstallDirs)
set(KORVENA_APP_ID com.korvena.desktop)
set(packaging_dir ${PROJECT_SOURCE_DIR}/app/packaging)
set(icons_dir ${PROJECT_SOURCE_DIR}/app/icons)

install(FILES ${packaging_dir}/${KORVENA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KORVENA_GENERATED_DIR}/${KORVENA_APP_ID}.metainfo.xml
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
