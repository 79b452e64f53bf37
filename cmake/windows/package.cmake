# Makes the Windows deliverables from the Windows build (cmake/windows/
# Deliverables.cmake says what and where):
#   1. DIST, the program's folder, laid out by `cmake --install --strip`,
#      every .exe and .dll in it signed when a certificate is given
#      (SignCode.cmake);
#   2. the portable ZIP: DIST's parent packed by our own engine, so that the
#      ZIP holds one folder, DIST's name, with the program at its top;
#   3. the installer: makensis runs installer.nsi, with the list of DIST's
#      files written here as NSIS macros (install each file; remove exactly
#      those; remove exactly the files of the older layout, below) and their
#      size; when signing, with signed copies of NSIS's plugins, and the
#      uninstaller and the installer signed as makensis writes them;
#   4. SUMS: the SHA-256 of the installer and of the portable ZIP, one line
#      each as `sha256sum -b` writes them ("<hash> *<name>"), for whoever
#      downloads them to check; made last, of the signed files.
# Run with: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DDIST=... -DINSTALLER=...
#           -DPORTABLE_ZIP=... -DSUMS=... -DPACK_FOLDER=... -DMAKENSIS=...
#           -DNSI=... -DVERSION=... -DICON=... -DWIZARD_BITMAP=...
#           -DSITE_HOST=... [-DHOST_PREFIX=Z:]
#           [-DSIGN_PKCS12=... -DSIGN_PASSWORD_FILE=... [-DSIGN_TIMESTAMP_URL=...]
#            -DOSSLSIGNCODE=... -DNSIS_PLUGINS=<makensis' amd64-unicode plugins>]
#           -P package.cmake
# HOST_PREFIX goes before the paths given to PACK_FOLDER (Z: under Wine).
# The installer's folder gets the step's own work files (installer-files.nsh,
# package-work/), so the step can be run again on a build's outputs into
# another folder (the signing test does).
#
# Unsigned, two runs on the same build give the same bytes, and so do two
# builds of one commit: every time written is SOURCE_DATE_EPOCH's
# (SourceDateEpoch.cmake): the PE headers strip rewrites, the times of
# DIST's files (which the ZIP and the installer keep), the ZIP's local times
# (the engine runs in UTC), the installer's copyright year. The rest is in a
# fixed order: the engine lists a folder as the file system does, and Wine
# lists folders sorted by name; makensis takes the files in the order
# written here. A failure leaves none of the three downloads behind.
foreach(var BUILD_DIR SOURCE_DIR DIST INSTALLER PORTABLE_ZIP SUMS PACK_FOLDER MAKENSIS NSI VERSION
            ICON WIZARD_BITMAP SITE_HOST)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
set(signing OFF)
if(SIGN_PKCS12 OR SIGN_PASSWORD_FILE)
  set(signing ON)
  foreach(var SIGN_PKCS12 SIGN_PASSWORD_FILE OSSLSIGNCODE NSIS_PLUGINS)
    if(NOT ${var})
      message(FATAL_ERROR "Signing: ${var} is not set")
    endif()
  endforeach()
  set(SIGN_DESCRIPTION "Tolvane Pack")
  set(SIGN_URL "https://${SITE_HOST}/")
  include("${CMAKE_CURRENT_LIST_DIR}/SignCode.cmake")
  tolvane_sign_check_files()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/../SourceDateEpoch.cmake")
tolvane_source_date_epoch(epoch "${SOURCE_DIR}")
# strip (binutils) and string(TIMESTAMP) read it from the environment.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP epoch_iso "%Y-%m-%dT%H:%M:%SZ" UTC)

file(REMOVE "${INSTALLER}" "${PORTABLE_ZIP}" "${SUMS}")
cmake_path(GET DIST PARENT_PATH dist_parent)
cmake_path(GET INSTALLER PARENT_PATH out_dir)
# DIST's parent is packed whole and removed first: a folder of the step's
# own, never one that could hold anything else.
cmake_path(GET dist_parent FILENAME dist_parent_name)
if(NOT dist_parent_name STREQUAL "dist")
  message(FATAL_ERROR "DIST (${DIST}) must lie in a folder named dist, which this step empties")
endif()
set(work "${out_dir}/package-work")
file(REMOVE_RECURSE "${dist_parent}" "${work}")
file(MAKE_DIRECTORY "${work}")

# Laid out and signed aside, then moved into place whole: a signature that
# fails leaves no folder with some files signed and some not.
cmake_path(GET DIST FILENAME dist_name)
set(staged "${work}/${dist_name}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${staged}" --strip
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
if(signing)
  file(GLOB_RECURSE binaries LIST_DIRECTORIES false "${staged}/*.exe" "${staged}/*.dll")
  list(SORT binaries)
  foreach(binary IN LISTS binaries)
    tolvane_sign_file("${binary}")
  endforeach()
  list(LENGTH binaries count)
  message(STATUS "Windows: signed the ${count} binaries of ${dist_name}")
endif()
file(MAKE_DIRECTORY "${dist_parent}")
file(RENAME "${staged}" "${DIST}")

# The installer keeps the time of each file it holds, the wizard's picture's
# too (the checkout's); the ZIP keeps their times of modification, last
# access and creation (which Wine reports as the modification's). All are
# set to SOURCE_DATE_EPOCH, where the host has a touch that sets a given
# time (not on Windows, whose builds are then not reproducible).
file(COPY_FILE "${WIZARD_BITMAP}" "${work}/installer-wizard.bmp")
set(WIZARD_BITMAP "${work}/installer-wizard.bmp")
find_program(TOUCH touch)
if(TOUCH AND NOT CMAKE_HOST_WIN32)
  file(GLOB_RECURSE dated LIST_DIRECTORIES true "${dist_parent}/*")
  list(APPEND dated "${dist_parent}" "${WIZARD_BITMAP}")
  execute_process(COMMAND "${TOUCH}" -h -d "${epoch_iso}" ${dated} COMMAND_ERROR_IS_FATAL ANY)
endif()

# --- the portable ZIP -------------------------------------------------------
# First, before makensis reads the files and so moves their last access. In
# UTC: the ZIP's DOS times are local times, the same on every machine only
# in one time zone.
set(ENV{TZ} "UTC")
execute_process(COMMAND ${PACK_FOLDER} "${HOST_PREFIX}${dist_parent}" "${HOST_PREFIX}${PORTABLE_ZIP}"
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${PORTABLE_ZIP}")
  message(FATAL_ERROR "pack_folder failed (exit status ${rc})")
endif()

# --- the installer ----------------------------------------------------------
# A path as NSIS reads it inside quotes: "$" doubled.
function(nsis_text out_var text)
  string(REPLACE "$" "$$" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
set(install_lines "!macro TOLVANE_INSTALL_FILES\n")
set(remove_lines "!macro TOLVANE_REMOVE_FILES\n")
# The layout that CPack's installer made up to 0.1.0: the same program and
# runtime under bin\ (the plugin folders under bin\ too), the icon under
# share\tolvane-pack\, and Uninstall.exe. Its files are removed by name, so
# that a folder shared with other programs (C:\Tools\bin) keeps theirs.
set(old_remove_lines "!macro TOLVANE_REMOVE_OLD_LAYOUT\n")
set(folders)
set(current_folder "-")
set(total_nbytes 0)
foreach(rel IN LISTS files)
  cmake_path(GET rel PARENT_PATH folder)
  string(REPLACE "/" "\\" win_folder "${folder}")
  string(REPLACE "/" "\\" win_rel "${rel}")
  if(NOT folder STREQUAL current_folder)
    set(out "$INSTDIR")
    if(folder)
      string(APPEND out "\\${win_folder}")
      list(APPEND folders "${win_folder}")
    endif()
    string(APPEND install_lines "  SetOutPath \"${out}\"\n")
    set(current_folder "${folder}")
  endif()
  nsis_text(source "${DIST}/${rel}")
  string(APPEND install_lines "  File \"${source}\"\n")
  string(APPEND remove_lines "  Delete \"$INSTDIR\\${win_rel}\"\n")
  if(NOT rel STREQUAL "ornelle.ico")
    string(APPEND old_remove_lines "  Delete \"$INSTDIR\\bin\\${win_rel}\"\n")
  endif()
  file(SIZE "${DIST}/${rel}" nbytes)
  math(EXPR total_nbytes "${total_nbytes} + ${nbytes}")
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)  # the deepest first
foreach(folder IN LISTS folders)
  string(APPEND remove_lines "  RMDir \"$INSTDIR\\${folder}\"\n")
  string(APPEND old_remove_lines "  RMDir \"$INSTDIR\\bin\\${folder}\"\n")
endforeach()
string(APPEND old_remove_lines
       "  RMDir \"$INSTDIR\\bin\"\n"
       "  Delete \"$INSTDIR\\share\\tolvane-pack\\ornelle.ico\"\n"
       "  RMDir \"$INSTDIR\\share\\tolvane-pack\"\n"
       "  RMDir \"$INSTDIR\\share\"\n"
       "  Delete \"$INSTDIR\\Uninstall.exe\"\n")
string(APPEND install_lines "!macroend\n")
string(APPEND remove_lines "!macroend\n")
string(APPEND old_remove_lines "!macroend\n")
# What Apps and Features shows as the program's size: its own files only,
# whatever else shares the folder (the uninstaller is added when installed).
math(EXPR total_kib "(${total_nbytes} + 1023) / 1024")
set(files_nsh "${out_dir}/installer-files.nsh")
file(WRITE "${files_nsh}" "; The program's files, from ${DIST} (package.cmake)\n"
     "!define TOLVANE_FILES_KIB ${total_kib}\n"
     "${install_lines}${remove_lines}${old_remove_lines}")

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${VERSION}")
set(version_quad "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0")
string(TIMESTAMP year "%Y" UTC)
set(sign_defines)
if(signing)
  # The plugins the installer unpacks and loads, signed; and the command
  # makensis runs on the uninstaller and on the installer once written
  # ("%1": the file). It names the password's file, never the password.
  file(GLOB plugins "${NSIS_PLUGINS}/*.dll")
  if(NOT plugins)
    message(FATAL_ERROR "No NSIS plugins in ${NSIS_PLUGINS}")
  endif()
  file(MAKE_DIRECTORY "${work}/nsis-plugins")
  file(COPY ${plugins} DESTINATION "${work}/nsis-plugins")
  file(GLOB plugins "${work}/nsis-plugins/*.dll")
  foreach(plugin IN LISTS plugins)
    tolvane_sign_file("${plugin}")
  endforeach()
  set(command "\"${CMAKE_COMMAND}\" \"-DFILE=%1\" \"-DOSSLSIGNCODE=${OSSLSIGNCODE}\"")
  foreach(var SIGN_PKCS12 SIGN_PASSWORD_FILE SIGN_TIMESTAMP_URL SIGN_DESCRIPTION SIGN_URL)
    string(APPEND command " \"-D${var}=${${var}}\"")
  endforeach()
  string(APPEND command " -P \"${CMAKE_CURRENT_LIST_DIR}/sign.cmake\"")
  set(sign_defines "-DSIGNED_PLUGINS=${work}/nsis-plugins" "-DSIGN_COMMAND=${command}")
endif()
execute_process(
  COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8
          "-DVERSION=${VERSION}" "-DVERSION_QUAD=${version_quad}" "-DFILES=${files_nsh}"
          "-DOUTFILE=${INSTALLER}" "-DICON=${ICON}" "-DWIZARD_BITMAP=${WIZARD_BITMAP}"
          "-DSITE_HOST=${SITE_HOST}" "-DCOPYRIGHT_YEAR=${year}" ${sign_defines}
          "${NSI}"
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${INSTALLER}")
  file(REMOVE "${INSTALLER}" "${PORTABLE_ZIP}")
  message(FATAL_ERROR "makensis failed:\n${out}")
endif()

# --- the sums ----------------------------------------------------------------
# Beside the downloads, named as they are: a user checks them with
# `sha256sum -c` (or Get-FileHash, certutil on Windows) in the folder that
# holds them. Line ends as sha256sum writes them (LF).
file(REMOVE "${SUMS}")
set(sums "")
foreach(file "${INSTALLER}" "${PORTABLE_ZIP}")
  file(SHA256 "${file}" hash)
  cmake_path(GET file FILENAME name)
  string(APPEND sums "${hash} *${name}\n")
  file(SIZE "${file}" size)
  math(EXPR kib "${size} / 1024")
  message(STATUS "Windows: ${file} (${kib} KiB)")
endforeach()
file(WRITE "${SUMS}" "${sums}")
message(STATUS "Windows: ${SUMS}")
file(REMOVE_RECURSE "${work}")
