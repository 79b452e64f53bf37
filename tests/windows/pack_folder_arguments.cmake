# The developer tool under Wine, given a source folder whose name is not
# ASCII: it must read its arguments as Unicode, pack both files and write an
# archive that Python's zipfile reads with the right names.
# Run with: cmake -DRUN=<emulator;...> -DTOOL=pack_folder.exe -DWORK=<folder>
#           -DPYTHON=python3 -P pack_folder_arguments.cmake
set(source "${WORK}/Relatório 日本")
file(REMOVE_RECURSE ${WORK})
file(WRITE "${source}/a.txt" "a")
file(WRITE "${source}/sub/b.txt" "b")

# Wine decodes the command line and file names by the locale: UTF-8.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${RUN} ${TOOL} "Z:${source}" "Z:${WORK}/out.zip"
  RESULT_VARIABLE rc OUTPUT_FILE ${WORK}/out.json ERROR_FILE ${WORK}/err.txt)
file(READ ${WORK}/out.json out)
file(READ ${WORK}/err.txt err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\"added\": 2,")
  message(FATAL_ERROR "pack_folder failed (${rc}): ${out}${err}")
endif()

execute_process(
  COMMAND ${PYTHON} -c "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; print(sorted(z.namelist()))"
          ${WORK}/out.zip
  RESULT_VARIABLE rc OUTPUT_VARIABLE names ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT names STREQUAL "['a.txt', 'sub/b.txt']\n")
  message(FATAL_ERROR "the archive does not read back (${rc}): ${names}${err}")
endif()
file(REMOVE_RECURSE ${WORK})
