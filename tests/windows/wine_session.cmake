# Starts (MODE=start) or ends (MODE=stop) the Wine session of a test run:
#   start: ends a server left by an earlier run, starts one that stays up
#          between the test programs (each would otherwise pay the start of
#          Wine's services), creates the prefix if needed, and empties the
#          hand-off folder of the archives;
#   stop:  ends that server.
# Run with: cmake -DMODE=... -DWINE64=... -DWINESERVER=... -DWINEPREFIX=...
#           -DEXPORT_DIR=... -P wine_session.cmake
set(ENV{WINEPREFIX} ${WINEPREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

# The server and Wine's own services outlive the commands that start them:
# they must not hold a pipe of ours (or of CTest's) open, so their output
# goes to a file.
set(log ${WINEPREFIX}/../wine-session.log)
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc TIMEOUT 240
                  OUTPUT_FILE ${log} ERROR_FILE ${log})
  if(NOT rc EQUAL 0 AND NOT what STREQUAL "-")
    file(READ ${log} text)
    message(FATAL_ERROR "${what} failed (${rc}):\n${text}")
  endif()
endfunction()

if(MODE STREQUAL "start")
  run(- ${WINESERVER} -k)
  run(- ${WINESERVER} -w)
  # Bounded: a run that is cut short leaves no server behind for long.
  run("wineserver -p120" ${WINESERVER} -p120)
  run("Wine in ${WINEPREFIX}" ${WINE64} cmd /c exit)
  file(REMOVE_RECURSE ${EXPORT_DIR})
  file(MAKE_DIRECTORY ${EXPORT_DIR})
elseif(MODE STREQUAL "stop")
  run(- ${WINESERVER} -k)
else()
  message(FATAL_ERROR "MODE must be start or stop")
endif()
