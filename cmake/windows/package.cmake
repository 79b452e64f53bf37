# Makes the Windows deliverables from the Windows build (its target
# windows_packages, cmake/windows/DeployMinGW.cmake):
#   DIST           the portable folder, laid out by `cmake --install --strip`
#   INSTALLER      the NSIS installer, made by CPack from the same install
#   PORTABLE_ZIP   DIST packed by our own engine: PACK_FOLDER is the build's
#                  bench/pack_folder.exe behind the emulator (Wine)
# Run with: cmake -DBUILD_DIR=... -DDIST=... -DINSTALLER=... -DPORTABLE_ZIP=...
#           -DPACK_FOLDER=... -P package.cmake
foreach(var BUILD_DIR DIST INSTALLER PORTABLE_ZIP PACK_FOLDER)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${DIST}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${DIST}" --strip
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

set(cpack_dir "${BUILD_DIR}/cpack")
file(REMOVE_RECURSE "${cpack_dir}")
execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -G NSIS -B "${cpack_dir}"
                        --config "${BUILD_DIR}/CPackConfig.cmake"
                WORKING_DIRECTORY "${BUILD_DIR}"
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
file(GLOB made "${cpack_dir}/*-setup.exe")
list(LENGTH made count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "CPack (NSIS) failed:\n${out}")
endif()
file(COPY_FILE "${made}" "${INSTALLER}")

file(REMOVE "${PORTABLE_ZIP}")
execute_process(COMMAND ${PACK_FOLDER} "Z:${DIST}" "Z:${PORTABLE_ZIP}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

foreach(file "${INSTALLER}" "${PORTABLE_ZIP}")
  file(SIZE "${file}" size)
  math(EXPR kib "${size} / 1024")
  message(STATUS "Windows: ${file} (${kib} KiB)")
endforeach()
