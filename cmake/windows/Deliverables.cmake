# What a Windows user downloads, made by the build (target windows_packages),
# and again only when the program, the tool that packs the ZIP, the installer
# script or its pictures change:
#
#   <build>/dist/TolvanePack-<version>-win64/      the program's folder, laid
#                                                  out by `cmake --install --strip`
#   <build>/TolvanePack-<version>-win64-setup.exe  the installer: our own NSIS
#                                                  script (installer.nsi) run by
#                                                  makensis
#   <build>/TolvanePack-<version>-win64.zip        the program's folder, packed
#                                                  by our engine (pack_folder,
#                                                  under the emulator when cross-
#                                                  built): one folder at its top
#   <build>/TolvanePack-<version>-win64-SHA256SUMS.txt
#                                                  the SHA-256 of the installer
#                                                  and of the ZIP, as
#                                                  `sha256sum -b` writes them
#
# package.cmake does the work. Included by cmake/Packaging.cmake on Windows.
find_program(TOLVANE_MAKENSIS makensis)
if(NOT TOLVANE_MAKENSIS)
  message(FATAL_ERROR "The Windows installer needs NSIS 3 (Debian: nsis).")
endif()
set(TOLVANE_WINDOWS_PACKAGE "TolvanePack-${PROJECT_VERSION}-win64")
set(TOLVANE_WINDOWS_DIST "${CMAKE_BINARY_DIR}/dist/${TOLVANE_WINDOWS_PACKAGE}")
set(TOLVANE_WINDOWS_INSTALLER "${CMAKE_BINARY_DIR}/${TOLVANE_WINDOWS_PACKAGE}-setup.exe")
set(TOLVANE_WINDOWS_ZIP "${CMAKE_BINARY_DIR}/${TOLVANE_WINDOWS_PACKAGE}.zip")
set(TOLVANE_WINDOWS_SUMS "${CMAKE_BINARY_DIR}/${TOLVANE_WINDOWS_PACKAGE}-SHA256SUMS.txt")
set(tolvane_nsi "${CMAKE_CURRENT_LIST_DIR}/installer.nsi")
set(tolvane_wizard "${PROJECT_SOURCE_DIR}/resources/installer-wizard.bmp")
# pack_folder runs under Wine when cross-built: it sees the build's paths
# through the drive Z:.
set(tolvane_host_prefix "")
if(CMAKE_CROSSCOMPILING)
  set(tolvane_host_prefix "Z:")
endif()
add_custom_command(
  OUTPUT "${TOLVANE_WINDOWS_INSTALLER}" "${TOLVANE_WINDOWS_ZIP}" "${TOLVANE_WINDOWS_SUMS}"
  COMMAND "${CMAKE_COMMAND}" "-DBUILD_DIR=${CMAKE_BINARY_DIR}" "-DDIST=${TOLVANE_WINDOWS_DIST}"
          "-DINSTALLER=${TOLVANE_WINDOWS_INSTALLER}" "-DPORTABLE_ZIP=${TOLVANE_WINDOWS_ZIP}"
          "-DSUMS=${TOLVANE_WINDOWS_SUMS}"
          "-DPACK_FOLDER=${CMAKE_CROSSCOMPILING_EMULATOR};$<TARGET_FILE:pack_folder>"
          "-DMAKENSIS=${TOLVANE_MAKENSIS}" "-DNSI=${tolvane_nsi}"
          "-DVERSION=${PROJECT_VERSION}" "-DICON=${TOLVANE_ICO}"
          "-DWIZARD_BITMAP=${tolvane_wizard}" "-DSITE_HOST=${TOLVANE_SITE_HOST}"
          "-DHOST_PREFIX=${tolvane_host_prefix}"
          -P "${CMAKE_CURRENT_LIST_DIR}/package.cmake"
  DEPENDS tolvane-pack pack_folder "${CMAKE_CURRENT_LIST_DIR}/package.cmake" "${tolvane_nsi}"
          "${CMAKE_CURRENT_LIST_DIR}/installer-texts.nsh"
          "${TOLVANE_ICO}" "${tolvane_wizard}" "${CMAKE_BINARY_DIR}/cmake_install.cmake"
  COMMENT "Windows: the program's folder, the installer and the portable ZIP"
  VERBATIM)
add_custom_target(windows_packages ALL
  DEPENDS "${TOLVANE_WINDOWS_INSTALLER}" "${TOLVANE_WINDOWS_ZIP}" "${TOLVANE_WINDOWS_SUMS}")
if(TARGET wine_prefix)
  # pack_folder runs in the build's Wine prefix, which the engine's tests are
  # listed in at the same time: it is made first, once.
  add_dependencies(windows_packages wine_prefix)
endif()
