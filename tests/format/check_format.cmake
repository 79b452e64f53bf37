# cmake -DSOURCE_DIR=<the repository> -P check_format.cmake
# Runs clang-format --dry-run --Werror over our C and C++ sources; fails
# naming each file whose format differs, with clang-format's own account.
find_program(CLANG_FORMAT clang-format)
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format not found (Debian: apt-get install clang-format)")
endif()

set(sources)
foreach(folder app bench cmake job tests tools)
  file(GLOB_RECURSE found LIST_DIRECTORIES false
       ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.c)
  list(APPEND sources ${found})
endforeach()
list(SORT sources)
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()

execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Not in the format of .clang-format (above); "
                      "`clang-format -i <file>` rewrites a file in it.")
endif()
message(STATUS "${count} files in the format of .clang-format")
