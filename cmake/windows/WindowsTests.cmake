# The engine and its tests built for Windows and run under Wine, from the
# ordinary build: the cross build (cmake/windows/cross) is an external
# project built with everything else, and its tests join this build's CTest
# under the label "windows":
#
#   cmake --build build && ctest --test-dir build -L windows
#
# Needs (Debian): g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev, googletest
# (the source in /usr/src/googletest) and wine64. Where one is missing,
# configuring says which and the label holds no test.
# TOLVANE_WINDOWS_TESTS=OFF leaves the cross build out altogether.
option(TOLVANE_WINDOWS_TESTS "Cross-build the engine for Windows and test it under Wine" ON)

function(tolvane_add_windows_tests)
  if(NOT TOLVANE_WINDOWS_TESTS OR NOT BUILD_TESTING)
    return()
  endif()
  if(CMAKE_CROSSCOMPILING OR WIN32)
    # Already on Windows (or building for it): the engine tests run natively.
    return()
  endif()

  find_program(TOLVANE_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix)
  find_file(TOLVANE_MINGW_ZLIB_H zlib.h PATHS /usr/x86_64-w64-mingw32/include NO_DEFAULT_PATH)
  find_path(TOLVANE_GTEST_SOURCE_DIR googletest/src/gtest-all.cc
            PATHS /usr/src/googletest NO_DEFAULT_PATH)
  # Debian's wine64 keeps its loader out of PATH (the "wine" package adds the
  # wrapper); the loader itself is all that is needed.
  find_program(TOLVANE_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine)
  find_program(TOLVANE_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/lib64/wine)
  find_program(TOLVANE_UNZIP unzip)
  find_package(Python3 COMPONENTS Interpreter QUIET)

  set(missing)
  if(NOT TOLVANE_MINGW_CXX)
    list(APPEND missing "MinGW-w64 C++ compiler (g++-mingw-w64-x86-64-posix)")
  endif()
  if(NOT TOLVANE_MINGW_ZLIB_H)
    list(APPEND missing "zlib for MinGW-w64 (libz-mingw-w64-dev)")
  endif()
  if(NOT TOLVANE_GTEST_SOURCE_DIR)
    list(APPEND missing "GoogleTest source (googletest)")
  endif()
  if(NOT TOLVANE_WINE64 OR NOT TOLVANE_WINESERVER)
    list(APPEND missing "Wine (wine64)")
  endif()
  if(NOT Python3_EXECUTABLE)
    list(APPEND missing "Python 3 (python3)")
  endif()
  if(missing)
    list(JOIN missing ", " missing_text)
    message(STATUS "Windows tests under Wine: off; missing ${missing_text}")
    return()
  endif()
  message(STATUS "Windows tests under Wine: on (${TOLVANE_WINE64}), label \"windows\"")

  include(ExternalProject)
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  set(root ${CMAKE_BINARY_DIR}/windows)
  ExternalProject_Add(windows_cross
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/windows/cross
    BINARY_DIR ${root}/build
    PREFIX ${root}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/windows/mingw-w64-x86_64.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DTOLVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DTOLVANE_GTEST_SOURCE_DIR=${TOLVANE_GTEST_SOURCE_DIR}
      -DTOLVANE_WINE64=${TOLVANE_WINE64}
      -DTOLVANE_WINESERVER=${TOLVANE_WINESERVER}
      -DTOLVANE_WINEPREFIX=${root}/wineprefix
      -DTOLVANE_HOST_PYTHON=${Python3_EXECUTABLE}
      -DTOLVANE_HOST_UNZIP=${TOLVANE_UNZIP}
    # As many jobs as cores beside the outer build's: Ninja shares no job
    # server with a nested Ninja.
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j ${cores}
    INSTALL_COMMAND ""
    # The cross build tracks its sources itself; always ask it.
    BUILD_ALWAYS ON)

  # The cross build's tests, once it has been built, join this build's.
  set(include_file ${root}/ctest-include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${root}/build/CTestTestfile.cmake\")\n"
    "  subdirs(\"${root}/build\")\n"
    "endif()\n")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

tolvane_add_windows_tests()
