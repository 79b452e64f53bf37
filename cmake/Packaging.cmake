# The packaged form of the program: what `cmake --install` lays out and what
# the packages wrap.
#
# Linux (and other Unix systems):
#   <prefix>/bin/tolvane-pack
#   <prefix>/share/tolvane-pack/ornelle.ico       resource folder
#   <prefix>/share/applications/<id>.desktop
#   <prefix>/share/icons/hicolor/256x256/apps/<id>.png
#   <prefix>/share/icons/hicolor/scalable/apps/<id>.svg
#   <prefix>/share/metainfo/<id>.metainfo.xml
# Windows, the program's own folder as Windows programs have it:
#   <prefix>/tolvane-pack.exe                      at the top, seen first
#   <prefix>/ornelle.ico                           resource folder: the exe's own
#   <prefix>/Qt6*.dll, the MinGW or MSVC runtime, and Qt's plugin folders
#   (platforms/, styles/, imageformats/) beside it, where Qt looks for them
#
# The program finds its resource folder from the folder of its executable
# (app/desktop/packaged_form.h), so these places are fixed here rather than taken
# from GNUInstallDirs variables that a user could move apart.

if(WIN32)
  set(TOLVANE_INSTALL_BINDIR ".")
  set(TOLVANE_INSTALL_RESOURCEDIR ".")
else()
  set(TOLVANE_INSTALL_BINDIR "bin")
  set(TOLVANE_INSTALL_RESOURCEDIR "share/tolvane-pack")
endif()
set(TOLVANE_ICO "${PROJECT_SOURCE_DIR}/resources/ornelle.ico")

include(GNUInstallDirs)

# --- the program -----------------------------------------------------------
# The exe's own icon (Explorer, taskbar, Start menu), application manifest and
# version block. The paths are written absolute, so rc.exe and windres find
# them whatever folder they run in. Made on every platform so that a test can
# compile it with MinGW's windres where Windows cannot be run.
set(TOLVANE_ICO_FOR_RC "${TOLVANE_ICO}")
set(TOLVANE_MANIFEST_FOR_RC "${CMAKE_CURRENT_BINARY_DIR}/tolvane-pack.manifest")
configure_file("${PROJECT_SOURCE_DIR}/resources/tolvane-pack.manifest.in"
               "${TOLVANE_MANIFEST_FOR_RC}" @ONLY)
set(TOLVANE_RC "${CMAKE_CURRENT_BINARY_DIR}/tolvane-pack.rc")
configure_file("${PROJECT_SOURCE_DIR}/resources/tolvane-pack.rc.in" "${TOLVANE_RC}" @ONLY)

if(TARGET tolvane-pack)
  if(WIN32)
    target_sources(tolvane-pack PRIVATE "${TOLVANE_RC}")
    # The resource script embeds our manifest: MSVC's linker would add one
    # of its own beside it. (MinGW-w64 links a default one only where the
    # toolchain ships default-manifest.o, which Debian's does not; the
    # Windows tests check that the exe holds exactly ours.)
    if(MSVC)
      target_link_options(tolvane-pack PRIVATE /MANIFEST:NO)
    endif()
    set_property(SOURCE "${TOLVANE_RC}" APPEND PROPERTY OBJECT_DEPENDS
                 "${TOLVANE_MANIFEST_FOR_RC}" "${TOLVANE_ICO}")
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
    # windeployqt, which puts them in CMAKE_INSTALL_BINDIR: the exe's folder
    # here. The keyword naming the output variable changed in 6.5.
    set(CMAKE_INSTALL_BINDIR "${TOLVANE_INSTALL_BINDIR}")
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
  if(WIN32)
    include("${PROJECT_SOURCE_DIR}/cmake/windows/Deliverables.cmake")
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

set(CPACK_STRIP_FILES ON)
if(WIN32)
  # The installer and the portable ZIP are made by the build (target
  # windows_packages, cmake/windows/Deliverables.cmake). `cpack` is left a
  # ZIP of the same name and layout, the program's folder at its top, for
  # whoever packs with CPack; it replaces the build's one.
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_SYSTEM_NAME "win64")
  set(CPACK_PACKAGE_FILE_NAME "TolvanePack-${PROJECT_VERSION}-win64")
elseif(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # xdg-open opens the archive's folder and the web page.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
endif()

# The packages' times come from the commit (CPackProjectConfig.cmake).
set(CPACK_TOLVANE_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake")

include(CPack)
