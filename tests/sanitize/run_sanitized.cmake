# cmake -DMODE=thread|address -DSOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=... -P run_sanitized.cmake
if(MODE STREQUAL "thread")
  set(flags "-fsanitize=thread -g -O1")
  set(env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
else()
  set(flags "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1")
  set(env "ASAN_OPTIONS=detect_leaks=1" "UBSAN_OPTIONS=print_stacktrace=1")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_BUILD_APP=OFF
    "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build ${BINARY_DIR} --target engine_tests pack_folder)
run(${CMAKE_COMMAND} -E env ${env}
    ${CMAKE_CTEST_COMMAND} --test-dir ${BINARY_DIR} -L engine --output-on-failure)
