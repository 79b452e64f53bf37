# The packaged form of the program: what `cmake --install` lays out and what
# CPack wraps into packages.
#
#   <prefix>/bin/tolvane-pack[.exe]
#   <prefix>/share/tolvane-pack/ornelle.ico       resource folder
#   Linux also:
#   <prefix>/share/applications/<id>.desktop
#   <prefix>/share/icons/hicolor/256x256/apps/<id>.png
#   <prefix>/share/icons/hicolor/scalable/apps/<id>.svg
#   <prefix>/share/metainfo/<id>.metainfo.xml
#   Windows also: the Qt DLLs and plugins (windeployqt) and the MSVC runtime.
#
# The program finds its resource folder as ../share/tolvane-pack from the
# folder of its executable (app/packaged_form.cpp), so "bin" and
# "share/tolvane-pack" are fixed here rather than taken from GNUInstallDirs
# variables that a user could move apart.

set(TOLVANE_INSTALL_BINDIR "bin")
set(TOLVANE_INSTALL_RESOURCEDIR "share/tolvane-pack")
set(TOLVANE_ICO "${PROJECT_SOURCE_DIR}/resources/ornelle.ico")

include(GNUInstallDirs)

# --- the program -----------------------------------------------------------
# The exe's own icon (Explorer, taskbar, Start menu) and version block. The
# icon path is written absolute, so rc.exe and windres find it whatever folder
# they run in. Made on every platform so that a test can compile it with
# MinGW's windres where Windows cannot be run.
set(TOLVANE_ICO_FOR_RC "${TOLVANE_ICO}")
set(TOLVANE_RC "${CMAKE_CURRENT_BINARY_DIR}/tolvane-pack.rc")
configure_file("${PROJECT_SOURCE_DIR}/resources/tolvane-pack.rc.in" "${TOLVANE_RC}" @ONLY)

if(TARGET tolvane-pack)
  if(WIN32)
    target_sources(tolvane-pack PRIVATE "${TOLVANE_RC}")
  endif()

  install(TARGETS tolvane-pack
          RUNTIME DESTINATION "${TOLVANE_INSTALL_BINDIR}"
          BUNDLE DESTINATION .)

  if(WIN32 AND CMAKE_CROSSCOMPILING)
    # Cross-built with MinGW-w64: there is no windeployqt on the build
    # machine, so the runtime is laid out here.
    include("${PROJECT_SOURCE_DIR}/cmake/windows/DeployMinGW.cmake")
  elseif(WIN32)
    # Qt's DLLs, the platform plugin and the image plugins (qico reads the
    # window icon) beside the exe, with a qt.conf; the deploy script calls
    # windeployqt. The keyword naming the output variable changed in 6.5.
    if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
      qt_generate_deploy_app_script(TARGET tolvane-pack
        OUTPUT_SCRIPT tolvane_deploy_script
        NO_UNSUPPORTED_PLATFORM_ERROR)
    else()
      qt_generate_deploy_app_script(TARGET tolvane-pack
        FILENAME_VARIABLE tolvane_deploy_script
        NO_UNSUPPORTED_PLATFORM_ERROR)
    endif()
    install(SCRIPT "${tolvane_deploy_script}")

    # The MSVC runtime DLLs, beside the exe. The universal CRT is part of
    # Windows 10 and later, so it is not shipped.
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION "${TOLVANE_INSTALL_BINDIR}")
    include(InstallRequiredSystemLibraries)
  endif()
endif()

# --- the resource folder ---------------------------------------------------
install(FILES "${TOLVANE_ICO}" DESTINATION "${TOLVANE_INSTALL_RESOURCEDIR}")

# --- Linux desktop integration ---------------------------------------------
if(UNIX AND NOT APPLE)
  configure_file("${PROJECT_SOURCE_DIR}/resources/tolvane-pack.desktop.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/${TOLVANE_APP_ID}.desktop" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/resources/tolvane-pack.metainfo.xml.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/${TOLVANE_APP_ID}.metainfo.xml" @ONLY)

  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${TOLVANE_APP_ID}.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${PROJECT_SOURCE_DIR}/resources/ornelle-256.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps"
          RENAME "${TOLVANE_APP_ID}.png")
  install(FILES "${PROJECT_SOURCE_DIR}/resources/ornelle.svg"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
          RENAME "${TOLVANE_APP_ID}.svg")
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${TOLVANE_APP_ID}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
endif()

# --- packages --------------------------------------------------------------
set(CPACK_PACKAGE_NAME "tolvane-pack")
set(CPACK_PACKAGE_VENDOR "Ornelle")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Tolvane Pack packs all the files of a folder, and optionally those of its
subfolders, into one ZIP archive whose name begins with the date, on the
Desktop or in a folder of the user's choice.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${TOLVANE_SITE_HOST}/")
set(CPACK_PACKAGE_CONTACT "Ornelle <suporte@${TOLVANE_SITE_HOST}>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Tolvane Pack")
# Start-menu entry (NSIS): the exe's name without ".exe", then its label.
set(CPACK_PACKAGE_EXECUTABLES "tolvane-pack" "Tolvane Pack")

set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR "NSIS;ZIP")
  set(CPACK_SYSTEM_NAME "win64")
  set(CPACK_PACKAGE_FILE_NAME "TolvanePack-${PROJECT_VERSION}-win64")
  # The installer's name says what it is: ...-win64-setup.exe.
  set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_BINARY_DIR}/cpack-per-generator.cmake")
  file(WRITE "${CPACK_PROJECT_CONFIG_FILE}"
    "if(CPACK_GENERATOR STREQUAL \"NSIS\")\n"
    "  set(CPACK_PACKAGE_FILE_NAME \"${CPACK_PACKAGE_FILE_NAME}-setup\")\n"
    "endif()\n")
  # Per-machine, under Program Files (the installer runs elevated), with
  # the uninstaller registered under this key in Apps and Features.
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Tolvane Pack")
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY "${TOLVANE_INSTALL_BINDIR}")
  # A 64-bit installer for a 64-bit program: it sees the real Program Files
  # and registry, and runs where only 64-bit Windows code can (Wine's wine64).
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
  file(TO_NATIVE_PATH "${TOLVANE_ICO}" tolvane_ico_native)
  set(CPACK_NSIS_MUI_ICON "${tolvane_ico_native}")
  set(CPACK_NSIS_MUI_UNIICON "${tolvane_ico_native}")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "${TOLVANE_INSTALL_BINDIR}\\\\tolvane-pack.exe")
  set(CPACK_NSIS_DISPLAY_NAME "Tolvane Pack")
  set(CPACK_NSIS_PACKAGE_NAME "Tolvane Pack")
  set(CPACK_NSIS_URL_INFO_ABOUT "https://${TOLVANE_SITE_HOST}/")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  # Without a licence file of our own, CPack would show CMake's generic one.
  set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
elseif(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # xdg-open opens the archive's folder and the web page.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
endif()

include(CPack)
