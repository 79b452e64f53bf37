# The Windows builds made on Linux: cross-built with MinGW-w64
# (mingw-w64-x86_64.cmake, the toolchain of the Windows Qt too) and run under
# Wine. CMakePresets.json has two: "windows-app" (the program, its installer
# and portable ZIP, the engine's tests and theirs: the one ./dev test makes)
# and "windows-engine" (the engine and its tests alone, for a machine without
# the Windows Qt). Included by the top-level CMakeLists.txt before any target:
#
#   - zlib is linked into the binaries: no zlib1.dll to ship or to find;
#   - the linker writes no time into the binaries (reproducible builds);
#   - tolvane_mingw_runtime(): the MinGW runtime DLLs, which the program
#     ships beside it (DeployMinGW.cmake) and the emulator puts on Wine's
#     DLL path;
#   - the window needs a Windows Qt: TOLVANE_WINDOWS_QT_DIR, else the one that
#     qt/build-qt-windows.sh builds into its cache;
#   - every Windows program of the build (the tests, and the tools the build
#     runs) runs under wine.sh, the build's emulator, in the build's own Wine
#     prefix <build>/wine/prefix, made by the target wine_prefix.
set(ZLIB_USE_STATIC_LIBS ON)
# No link time in the PE headers of what is linked here (nor the checksum
# that changes with it): the same objects give the same exe, byte for byte.
add_link_options(-Wl,--no-insert-timestamp)
# Off: the window's tests alone, for a quicker turn on the program.
option(TOLVANE_ENGINE_TESTS "Run the engine's tests under Wine" ON)

# The full paths of the MinGW runtime DLLs that a C++ program of this
# toolchain loads, into out_var.
function(tolvane_mingw_runtime out_var)
  set(dlls)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "MinGW runtime ${dll} not found (${CMAKE_CXX_COMPILER} -print-file-name)")
    endif()
    cmake_path(NORMAL_PATH path)
    list(APPEND dlls "${path}")
  endforeach()
  set(${out_var} "${dlls}" PARENT_SCOPE)
endfunction()

set(TOLVANE_WINDOWS_QT_DIR "" CACHE PATH
    "A Windows (MinGW-w64) Qt 6.4 or later with Core, Gui, Widgets and Test; \
empty: the cache of cmake/windows/qt/build-qt-windows.sh")

block(PROPAGATE CMAKE_FIND_ROOT_PATH CMAKE_PREFIX_PATH CMAKE_CROSSCOMPILING_EMULATOR)
set(dll_dirs)
if(TOLVANE_BUILD_APP)
  set(qt "${TOLVANE_WINDOWS_QT_DIR}")
  if(NOT qt)
    execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/qt/build-qt-windows.sh" --where
                    OUTPUT_VARIABLE qt OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${qt}/.complete")
      message(FATAL_ERROR "No Windows Qt in ${qt}: cmake/windows/qt/build-qt-windows.sh "
              "builds it (./dev test does), or set TOLVANE_WINDOWS_QT_DIR to another one.")
    endif()
  endif()
  # As Qt's own toolchain file (qt.toolchain.cmake) does: the Qt packages are
  # found under its prefix, as the MinGW libraries are under theirs. Qt finds
  # the host's tools (moc, rcc) by the host paths it was configured with.
  list(PREPEND CMAKE_FIND_ROOT_PATH "${qt}")
  list(PREPEND CMAKE_PREFIX_PATH "${qt}/lib/cmake")
  list(APPEND dll_dirs "${qt}/bin")
endif()

execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/wine.sh" --version
                RESULT_VARIABLE rc OUTPUT_VARIABLE wine_version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The Windows builds run their tests and tools under Wine, which is not "
          "installed (Debian: wine64).")
endif()
message(STATUS "Windows programs run under ${wine_version} (cmake/windows/wine.sh)")

tolvane_mingw_runtime(runtime)
foreach(dll IN LISTS runtime)
  cmake_path(GET dll PARENT_PATH dir)
  list(APPEND dll_dirs "${dir}")
endforeach()
list(REMOVE_DUPLICATES dll_dirs)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine.sh" --dir "${CMAKE_BINARY_DIR}/wine")
foreach(dir IN LISTS dll_dirs)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR --dll-dir "${dir}")
endforeach()
endblock()

# The Wine prefix is made once, before any Windows program runs in the build
# (the listing of the tests, the packing of the portable ZIP): two programs
# that each find no prefix would race to create it. Those steps depend on
# this target.
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/wine/prefix/system.reg"
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --prefix
  COMMENT "Creating the Wine prefix ${CMAKE_BINARY_DIR}/wine/prefix"
  VERBATIM)
add_custom_target(wine_prefix DEPENDS "${CMAKE_BINARY_DIR}/wine/prefix/system.reg")
