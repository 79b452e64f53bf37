# The runtime of tolvane-pack.exe when it is cross-built with MinGW-w64,
# laid out beside it, at the top of the program's folder, by `cmake --install`
# (windeployqt does this on Windows):
#
#   Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
#   platforms/qwindows.dll        the platform plugin
#   styles/qwindowsvistastyle.dll the native look of widgets and dialogs
#   imageformats/qico.dll         reads the window icon (ornelle.ico)
#   libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
#
# Qt finds the plugins in the exe's own folder, so no qt.conf is needed. The
# MinGW runtime is shared by the exe and Qt's DLLs (one C++ runtime in the
# process), so it ships as DLLs rather than being linked statically.
# Everything is stripped: the DLLs come from the build unstripped.
# tests/windows_app/check_portable_folder.py checks that every DLL these files
# import is shipped or is part of Windows.

set(tolvane_qt_dlls Qt6::Core Qt6::Gui Qt6::Widgets)
set(tolvane_qt_plugins
  "Qt6::QWindowsIntegrationPlugin|platforms"
  "Qt6::QWindowsVistaStylePlugin|styles"
  "Qt6::QICOPlugin|imageformats")

set(tolvane_runtime_files)
foreach(target IN LISTS tolvane_qt_dlls)
  install(FILES "$<TARGET_FILE:${target}>" DESTINATION "${TOLVANE_INSTALL_BINDIR}")
  list(APPEND tolvane_runtime_files "${TOLVANE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
endforeach()
foreach(entry IN LISTS tolvane_qt_plugins)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 target)
  list(GET entry 1 folder)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "The Windows Qt has no ${target}: rebuild it with cmake/windows/qt/build-qt-windows.sh")
  endif()
  install(FILES "$<TARGET_FILE:${target}>" DESTINATION "${TOLVANE_INSTALL_BINDIR}/${folder}")
  list(APPEND tolvane_runtime_files
       "${TOLVANE_INSTALL_BINDIR}/${folder}/$<TARGET_FILE_NAME:${target}>")
endforeach()

tolvane_mingw_runtime(tolvane_mingw_dlls)  # cmake/windows/Windows.cmake
foreach(path IN LISTS tolvane_mingw_dlls)
  install(FILES "${path}" DESTINATION "${TOLVANE_INSTALL_BINDIR}")
  cmake_path(GET path FILENAME dll)
  list(APPEND tolvane_runtime_files "${TOLVANE_INSTALL_BINDIR}/${dll}")
endforeach()

# `cmake --install --strip` strips the exe; these are plain files to CMake.
if(CMAKE_STRIP)
  foreach(file IN LISTS tolvane_runtime_files)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\"
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endforeach()
endif()
