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
# Given a code-signing certificate (TOLVANE_SIGN_PKCS12 and
# TOLVANE_SIGN_PASSWORD_FILE, below; cmake/windows/README.md), every .exe and
# .dll of these is signed, the installer and its uninstaller too, before the
# sums are made. Without it they are unsigned, and the same bytes for every
# build of one commit.
#
# package.cmake does the work. Included by cmake/Packaging.cmake on Windows.
find_program(TOLVANE_MAKENSIS makensis)
if(NOT TOLVANE_MAKENSIS)
  message(FATAL_ERROR "The Windows installer needs NSIS 3 (Debian: nsis).")
endif()

set(TOLVANE_SIGN_PKCS12 "" CACHE FILEPATH
    "A PKCS#12 file (.p12, .pfx) with the code-signing certificate and key that sign the \
Windows files; empty: they are not signed")
set(TOLVANE_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "A file holding the password of TOLVANE_SIGN_PKCS12 (never the password itself)")
set(TOLVANE_SIGN_TIMESTAMP_URL "" CACHE STRING
    "Optional: an RFC 3161 time-stamp server for the signatures")
# The plugins of NSIS that the installer unpacks (installer.nsi's Target),
# which package.cmake signs when signing.
execute_process(COMMAND "${TOLVANE_MAKENSIS}" -HDRINFO OUTPUT_VARIABLE tolvane_hdrinfo ERROR_QUIET)
if(NOT tolvane_hdrinfo MATCHES "NSISDIR=([^,\r\n]+)")
  message(FATAL_ERROR "makensis -HDRINFO names no NSISDIR")
endif()
set(TOLVANE_NSIS_PLUGINS "${CMAKE_MATCH_1}/Plugins/amd64-unicode")
find_program(TOLVANE_OSSLSIGNCODE osslsigncode)
set(tolvane_sign_args)
set(tolvane_sign_depends)
if(TOLVANE_SIGN_PKCS12 OR TOLVANE_SIGN_PASSWORD_FILE)
  # One of those plugins tries the certificate and its password here, so
  # that a wrong one stops the configure step rather than the build's end.
  block()
    set(OSSLSIGNCODE "${TOLVANE_OSSLSIGNCODE}")
    set(SIGN_PKCS12 "${TOLVANE_SIGN_PKCS12}")
    set(SIGN_PASSWORD_FILE "${TOLVANE_SIGN_PASSWORD_FILE}")
    set(SIGN_DESCRIPTION "Tolvane Pack")
    set(SIGN_URL "https://${TOLVANE_SITE_HOST}/")
    include("${CMAKE_CURRENT_LIST_DIR}/SignCode.cmake")
    tolvane_sign_check("${CMAKE_BINARY_DIR}/CMakeFiles/sign-check"
                       "${TOLVANE_NSIS_PLUGINS}/System.dll")
  endblock()
  message(STATUS "Windows: the downloads are signed with ${TOLVANE_SIGN_PKCS12}")
  set(tolvane_sign_args
    "-DOSSLSIGNCODE=${TOLVANE_OSSLSIGNCODE}" "-DSIGN_PKCS12=${TOLVANE_SIGN_PKCS12}"
    "-DSIGN_PASSWORD_FILE=${TOLVANE_SIGN_PASSWORD_FILE}"
    "-DSIGN_TIMESTAMP_URL=${TOLVANE_SIGN_TIMESTAMP_URL}" "-DNSIS_PLUGINS=${TOLVANE_NSIS_PLUGINS}")
  set(tolvane_sign_depends "${TOLVANE_SIGN_PKCS12}" "${TOLVANE_SIGN_PASSWORD_FILE}")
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
# What package.cmake is given but the outputs, the certificate and the
# packing tool (TOLVANE_WINDOWS_PACK_FOLDER, a list: given as one argument):
# the tests run it again on this build, into folders of their own.
set(TOLVANE_WINDOWS_PACK_FOLDER ${CMAKE_CROSSCOMPILING_EMULATOR} "$<TARGET_FILE:pack_folder>")
set(TOLVANE_WINDOWS_PACKAGE_ARGS
  "-DBUILD_DIR=${CMAKE_BINARY_DIR}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "-DMAKENSIS=${TOLVANE_MAKENSIS}" "-DNSI=${tolvane_nsi}"
  "-DVERSION=${PROJECT_VERSION}" "-DICON=${TOLVANE_ICO}"
  "-DWIZARD_BITMAP=${tolvane_wizard}" "-DSITE_HOST=${TOLVANE_SITE_HOST}"
  "-DHOST_PREFIX=${tolvane_host_prefix}")
set(TOLVANE_WINDOWS_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/package.cmake")
add_custom_command(
  OUTPUT "${TOLVANE_WINDOWS_INSTALLER}" "${TOLVANE_WINDOWS_ZIP}" "${TOLVANE_WINDOWS_SUMS}"
  COMMAND "${CMAKE_COMMAND}" ${TOLVANE_WINDOWS_PACKAGE_ARGS}
          "-DPACK_FOLDER=${TOLVANE_WINDOWS_PACK_FOLDER}" "-DDIST=${TOLVANE_WINDOWS_DIST}"
          "-DINSTALLER=${TOLVANE_WINDOWS_INSTALLER}" "-DPORTABLE_ZIP=${TOLVANE_WINDOWS_ZIP}"
          "-DSUMS=${TOLVANE_WINDOWS_SUMS}" ${tolvane_sign_args}
          -P "${TOLVANE_WINDOWS_PACKAGE_SCRIPT}"
  DEPENDS tolvane-pack pack_folder "${CMAKE_CURRENT_LIST_DIR}/package.cmake" "${tolvane_nsi}"
          "${CMAKE_CURRENT_LIST_DIR}/installer-texts.nsh"
          "${CMAKE_CURRENT_LIST_DIR}/SignCode.cmake" "${CMAKE_CURRENT_LIST_DIR}/sign.cmake"
          "${PROJECT_SOURCE_DIR}/cmake/SourceDateEpoch.cmake" ${tolvane_sign_depends}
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
