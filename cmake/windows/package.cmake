# Makes the Windows deliverables from the Windows build (cmake/windows/
# Deliverables.cmake says what and where):
#   1. DIST, the program's folder, laid out by `cmake --install --strip`;
#   2. the installer: makensis runs installer.nsi, with the list of DIST's
#      files written here as two NSIS macros (install each file; remove
#      exactly those);
#   3. the portable ZIP: DIST's parent packed by our own engine, so that the
#      ZIP holds one folder, DIST's name, with the program at its top.
# Run with: cmake -DBUILD_DIR=... -DDIST=... -DINSTALLER=... -DPORTABLE_ZIP=...
#           -DPACK_FOLDER=... -DMAKENSIS=... -DNSI=... -DVERSION=... -DICON=...
#           -DWIZARD_BITMAP=... -DSITE_HOST=... -DRUNNING_MARK=... [-DHOST_PREFIX=Z:]
#           -P package.cmake
# HOST_PREFIX goes before the paths given to PACK_FOLDER (Z: under Wine).
foreach(var BUILD_DIR DIST INSTALLER PORTABLE_ZIP PACK_FOLDER MAKENSIS NSI VERSION ICON
            WIZARD_BITMAP SITE_HOST RUNNING_MARK)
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
set(folders)
set(current_folder "-")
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
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)  # the deepest first
foreach(folder IN LISTS folders)
  string(APPEND remove_lines "  RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
string(APPEND install_lines "!macroend\n")
string(APPEND remove_lines "!macroend\n")
set(files_nsh "${BUILD_DIR}/installer-files.nsh")
file(WRITE "${files_nsh}" "; The program's files, from ${DIST} (package.cmake)\n"
     "${install_lines}${remove_lines}")

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${VERSION}")
set(version_quad "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0")
string(TIMESTAMP year "%Y" UTC)
file(REMOVE "${INSTALLER}")
execute_process(
  COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8
          "-DVERSION=${VERSION}" "-DVERSION_QUAD=${version_quad}" "-DFILES=${files_nsh}"
          "-DOUTFILE=${INSTALLER}" "-DICON=${ICON}" "-DWIZARD_BITMAP=${WIZARD_BITMAP}"
          "-DSITE_HOST=${SITE_HOST}" "-DRUNNING_MARK=${RUNNING_MARK}" "-DCOPYRIGHT_YEAR=${year}"
          "${NSI}"
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${INSTALLER}")
  message(FATAL_ERROR "makensis failed:\n${out}")
endif()

# --- the portable ZIP -------------------------------------------------------
file(REMOVE "${PORTABLE_ZIP}")
execute_process(COMMAND ${PACK_FOLDER} "${HOST_PREFIX}${dist_parent}" "${HOST_PREFIX}${PORTABLE_ZIP}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

foreach(file "${INSTALLER}" "${PORTABLE_ZIP}")
  file(SIZE "${file}" size)
  math(EXPR kib "${size} / 1024")
  message(STATUS "Windows: ${file} (${kib} KiB)")
endforeach()
