# Copies the engine (job/), its portable test suites (tests/engine/) and the
# developer tool (bench/) into the cross build folder and applies the changes
# waiting in cmake/windows/pending/*.patch: changes to files of other owners
# that the Windows build needs and that are not in the sources yet. Each patch is
# reported at configure time as applied, as already in the sources (then it
# can be deleted), or as no longer applying (then the build goes on without
# it and its tests show what is missing).
#
# Files are rewritten only when their content changes, so builds stay
# incremental; a change to any source or patch re-runs this at the next build.
find_package(Git REQUIRED)

function(tolvane_stage_sources out_dir_var)
  set(src ${TOLVANE_SOURCE_DIR})
  set(work ${CMAKE_BINARY_DIR}/staging)
  set(dest ${CMAKE_BINARY_DIR}/staged)

  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/tests)
  file(COPY ${src}/job ${src}/bench DESTINATION ${work})
  file(COPY ${src}/tests/engine DESTINATION ${work}/tests)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${src}/job/* ${src}/bench/* ${src}/tests/engine/*)
  file(GLOB patches CONFIGURE_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../pending/*.patch)
  list(SORT patches)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs} ${patches})

  # The build folder usually lies inside the repository: keep git from
  # finding it, so that "git apply" patches the copy as a plain patch tool.
  set(git ${CMAKE_COMMAND} -E env GIT_CEILING_DIRECTORIES=${CMAKE_BINARY_DIR}
      ${GIT_EXECUTABLE} apply)
  foreach(patch IN LISTS patches)
    cmake_path(GET patch FILENAME name)
    execute_process(COMMAND ${git} --check ${patch} WORKING_DIRECTORY ${work}
                    RESULT_VARIABLE fits OUTPUT_QUIET ERROR_QUIET)
    if(fits EQUAL 0)
      execute_process(COMMAND ${git} ${patch} WORKING_DIRECTORY ${work}
                      RESULT_VARIABLE rc ERROR_VARIABLE err)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "windows: ${name} passed its check but failed: ${err}")
      endif()
      message(STATUS "windows: pending change applied to the cross build's copy: ${name}")
      continue()
    endif()
    execute_process(COMMAND ${git} --reverse --check ${patch} WORKING_DIRECTORY ${work}
                    RESULT_VARIABLE applied OUTPUT_QUIET ERROR_QUIET)
    if(applied EQUAL 0)
      message(STATUS "windows: ${name} is in the sources already and can be deleted")
    else()
      message(WARNING "windows: pending change ${name} no longer applies to the sources; "
                      "building without it")
    endif()
  endforeach()

  file(GLOB_RECURSE staged RELATIVE ${work} ${work}/*)
  foreach(f IN LISTS staged)
    cmake_path(GET f PARENT_PATH dir)
    file(MAKE_DIRECTORY ${dest}/${dir})
    file(COPY_FILE ${work}/${f} ${dest}/${f} ONLY_IF_DIFFERENT)
  endforeach()
  # Files deleted from the sources go from the copy too.
  file(GLOB_RECURSE old RELATIVE ${dest} ${dest}/*)
  list(REMOVE_ITEM old ${staged})
  foreach(f IN LISTS old)
    file(REMOVE ${dest}/${f})
  endforeach()
  set(${out_dir_var} ${dest} PARENT_SCOPE)
endfunction()
