# Makes the Windows deliverables from the Windows build (cmake/windows/
# Deliverables.cmake says what and where):
#   1. DIST, the program's folder, laid out by `cmake --install --strip`;
#   2. the installer: makensis runs installer.nsi, with the list of DIST's
#      files written here as NSIS macros (install each file; remove exactly
#      those; remove exactly the files of the older layout, below) and their
#      size;
#   3. the portable ZIP: DIST's parent packed by our own engine, so that the
#      ZIP holds one folder, DIST's name, with the program at its top;
#   4. SUMS: the SHA-256 of the installer and of the portable ZIP, one line
#      each as `sha256sum -b` writes them ("<hash> *<name>"), for whoever
#      downloads them to check.
# Run with: cmake -DBUILD_DIR=... -DDIST=... -DINSTALLER=... -DPORTABLE_ZIP=...
#           -DSUMS=... -DPACK_FOLDER=... -DMAKENSIS=... -DNSI=... -DVERSION=...
#           -DICON=... -DWIZARD_BITMAP=... -DSITE_HOST=... [-DHOST_PREFIX=Z:]
#           -P package.cmake
# HOST_PREFIX goes before the paths given to PACK_FOLDER (Z: under Wine).
foreach(var BUILD_DIR DIST INSTALLER PORTABLE_ZIP SUMS PACK_FOLDER MAKENSIS NSI VERSION ICON
            WIZARD_BITMAP SITE_HOST)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

cmake_path(GET DIST PARENT_PATH dist_parent)
file(REMOVE_RECURSE "${dist_parent}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${DIST}" --strip
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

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
set(files_nsh "${BUILD_DIR}/installer-files.nsh")
file(WRITE "${files_nsh}" "; The program's files, from ${DIST} (package.cmake)\n"
     "!define TOLVANE_FILES_KIB ${total_kib}\n"
     "${install_lines}${remove_lines}${old_remove_lines}")

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${VERSION}")
set(version_quad "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0")
string(TIMESTAMP year "%Y" UTC)
file(REMOVE "${INSTALLER}")
execute_process(
  COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8
          "-DVERSION=${VERSION}" "-DVERSION_QUAD=${version_quad}" "-DFILES=${files_nsh}"
          "-DOUTFILE=${INSTALLER}" "-DICON=${ICON}" "-DWIZARD_BITMAP=${WIZARD_BITMAP}"
          "-DSITE_HOST=${SITE_HOST}" "-DCOPYRIGHT_YEAR=${year}"
          "${NSI}"
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${INSTALLER}")
  message(FATAL_ERROR "makensis failed:\n${out}")
endif()

# --- the portable ZIP -------------------------------------------------------
file(REMOVE "${PORTABLE_ZIP}")
execute_process(COMMAND ${PACK_FOLDER} "${HOST_PREFIX}${dist_parent}" "${HOST_PREFIX}${PORTABLE_ZIP}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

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
