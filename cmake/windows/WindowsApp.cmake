# The program for Windows, from the ordinary build on Linux: the whole
# project cross-built with MinGW-w64 against a Windows Qt, laid out as the
# portable folder, packed as an installer and a ZIP, and tried under Wine.
#
#   build/windows/app/            the cross build (its QtTest suites run
#                                 under Wine on the offscreen platform)
#   build/windows/dist/           the portable folder: bin/tolvane-pack.exe
#                                 with Qt and the MinGW runtime beside it,
#                                 share/tolvane-pack/ornelle.ico
#   build/windows/TolvanePack-<version>-win64-setup.exe   NSIS installer
#   build/windows/TolvanePack-<version>-win64.zip         the portable folder,
#                                 written by our own engine
#
# The Windows Qt is TOLVANE_WINDOWS_QT_DIR when set (a MinGW-w64 build of Qt
# 6.4 or later with Core, Gui, Widgets and Test), else the cache that
# cmake/windows/qt/build-qt-windows.sh fills (`./dev test` runs it when the
# cache is empty). Without either, or without MinGW-w64, NSIS or Wine,
# configuring says what is missing and the program is not built for Windows.
# Its tests join this build's CTest under the label "windows".
option(TOLVANE_WINDOWS_APP "Build the program for Windows and try it under Wine" ON)
set(TOLVANE_WINDOWS_QT_DIR "" CACHE PATH
    "A Windows (MinGW-w64) Qt to build the program against; empty: the cache of build-qt-windows.sh")

function(tolvane_add_windows_app)
  if(NOT TOLVANE_WINDOWS_APP OR NOT TOLVANE_BUILD_APP OR CMAKE_CROSSCOMPILING OR WIN32)
    return()
  endif()

  set(qt "${TOLVANE_WINDOWS_QT_DIR}")
  if(NOT qt)
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/cmake/windows/qt/build-qt-windows.sh --where
                    OUTPUT_VARIABLE qt OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT EXISTS "${qt}/.complete")
      set(qt "")
    endif()
  endif()
  find_program(TOLVANE_MAKENSIS makensis)
  find_program(TOLVANE_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
  find_program(TOLVANE_MINGW_WINDRES x86_64-w64-mingw32-windres)
  find_program(TOLVANE_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine)
  find_program(TOLVANE_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/lib64/wine)
  find_package(Python3 COMPONENTS Interpreter QUIET)

  set(missing)
  if(NOT qt OR NOT EXISTS "${qt}/lib/cmake/Qt6/qt.toolchain.cmake")
    list(APPEND missing "a Windows Qt (cmake/windows/qt/build-qt-windows.sh, or TOLVANE_WINDOWS_QT_DIR)")
  endif()
  if(NOT TOLVANE_MAKENSIS)
    list(APPEND missing "NSIS (nsis)")
  endif()
  if(NOT TOLVANE_MINGW_OBJDUMP OR NOT TOLVANE_MINGW_WINDRES)
    list(APPEND missing "MinGW-w64 binutils (binutils-mingw-w64-x86-64)")
  endif()
  if(NOT TOLVANE_WINE64 OR NOT TOLVANE_WINESERVER)
    list(APPEND missing "Wine (wine64)")
  endif()
  if(missing)
    list(JOIN missing ", " missing_text)
    message(STATUS "Windows program: off; missing ${missing_text}")
    return()
  endif()
  message(STATUS "Windows program: on, with the Qt in ${qt}")

  set(root ${CMAKE_BINARY_DIR}/windows)
  set(dist ${root}/dist)
  set(installer ${root}/TolvanePack-${PROJECT_VERSION}-win64-setup.exe)
  set(portable_zip ${root}/TolvanePack-${PROJECT_VERSION}-win64.zip)

  # Where Wine finds the DLLs of the cross build's test programs: Qt's, and
  # the MinGW runtime's (the portable folder ships copies of both).
  set(wine_dll_path "Z:${qt}/bin")
  find_program(TOLVANE_MINGW_GXX x86_64-w64-mingw32-g++-posix)
  foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${TOLVANE_MINGW_GXX} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${found}" found)
    cmake_path(GET found PARENT_PATH folder)
    string(APPEND wine_dll_path ";Z:${folder}")
  endforeach()
  string(REPLACE "/" "\\" wine_dll_path "${wine_dll_path}")

  # The cross build's QtTest programs run under Wine through this script,
  # in a prefix of their own (made by the tests' set-up, see
  # tests/windows_app/app_wine.sh).
  set(wine_run ${root}/app-wine-run.sh)
  file(WRITE ${wine_run}
    "#!/bin/sh\n"
    "# Runs a Windows program of the cross build under Wine (made by CMake).\n"
    "export WINEPREFIX='${root}/app-wineprefix' WINEDEBUG=-all\n"
    "export HOME='${root}/app-wineprefix-home'\n"
    "export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'\n"
    "export WINEPATH='${wine_dll_path}'\n"
    "unset DISPLAY WAYLAND_DISPLAY\n"
    "exec '${TOLVANE_WINE64}' \"$@\"\n")
  file(CHMOD ${wine_run} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)

  include(ExternalProject)
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  ExternalProject_Add(windows_app
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${root}/app
    PREFIX ${root}/app-ep
    CMAKE_ARGS
      -G Ninja
      -DCMAKE_TOOLCHAIN_FILE=${qt}/lib/cmake/Qt6/qt.toolchain.cmake
      -DQT_HOST_PATH=/usr
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
      -DZLIB_USE_STATIC_LIBS=ON
      -DCMAKE_BUILD_TYPE=Release
      -DTOLVANE_SITE_HOST=${TOLVANE_SITE_HOST}
      -DCMAKE_CROSSCOMPILING_EMULATOR=${wine_run}
      -DTOLVANE_WINE_SERVER=${TOLVANE_WINESERVER}
      -DTOLVANE_WINDOWS_QT_DIR=${qt}
    # Ninja shares no job server with a nested Ninja.
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j ${cores}
    # The portable folder, the installer and the ZIP, made afresh.
    INSTALL_COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=<BINARY_DIR> -DDIST=${dist} -DINSTALLER=${installer}
      -DPORTABLE_ZIP=${portable_zip} -DPACK_FOLDER=$<TARGET_FILE:pack_folder>
      -P ${PROJECT_SOURCE_DIR}/cmake/windows/package.cmake
    DEPENDS pack_folder
    BUILD_ALWAYS ON)

  # The cross build's tests, once it has been built, join this build's.
  set(include_file ${root}/ctest-include-app.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${root}/app/CTestTestfile.cmake\")\n"
    "  subdirs(\"${root}/app\")\n"
    "endif()\n")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})

  if(NOT BUILD_TESTING OR NOT Python3_EXECUTABLE)
    return()
  endif()
  set(tests ${PROJECT_SOURCE_DIR}/tests/windows_app)
  add_test(NAME windows.portable_folder
    COMMAND ${Python3_EXECUTABLE} ${tests}/check_portable_folder.py
            --objdump ${TOLVANE_MINGW_OBJDUMP} --windres ${TOLVANE_MINGW_WINDRES}
            --dist ${dist} --portable-zip ${portable_zip} --version ${PROJECT_VERSION})
  add_test(NAME windows.installer_under_wine
    COMMAND ${Python3_EXECUTABLE} ${tests}/check_installer.py
            --wine ${TOLVANE_WINE64} --wineserver ${TOLVANE_WINESERVER}
            --installer ${installer}
            --work ${root}/installer-test --artefacts ${CMAKE_BINARY_DIR}/artefacts)
  set_tests_properties(windows.portable_folder windows.installer_under_wine
    PROPERTIES LABELS windows TIMEOUT 900)
  # Alone: Wine, Xvfb and the window manager are slow to start beside other
  # heavy tests, and a screenshot wants a machine that keeps up.
  set_tests_properties(windows.installer_under_wine PROPERTIES RUN_SERIAL ON)
endfunction()

tolvane_add_windows_app()
