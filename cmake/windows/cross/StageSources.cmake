# Copies the engine (job/) with its vendored libraries (third_party/), its
# portable test suites (tests/engine/) and the developer tool (bench/) into the cross build folder, which builds them from
# that copy.
#
# Files are rewritten only when their content changes, so builds stay
# incremental; a change to any source re-runs this at the next build.
function(tolvane_stage_sources out_dir_var)
  set(src ${TOLVANE_SOURCE_DIR})
  set(dest ${CMAKE_BINARY_DIR}/staged)

  file(GLOB_RECURSE staged CONFIGURE_DEPENDS RELATIVE ${src}
       ${src}/job/* ${src}/third_party/* ${src}/bench/* ${src}/tests/engine/*)
  # A changed source re-runs the configuration, and so this copy.
  list(TRANSFORM staged PREPEND ${src}/ OUTPUT_VARIABLE inputs)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})
  foreach(f IN LISTS staged)
    cmake_path(GET f PARENT_PATH dir)
    file(MAKE_DIRECTORY ${dest}/${dir})
    file(COPY_FILE ${src}/${f} ${dest}/${f} ONLY_IF_DIFFERENT)
  endforeach()
  # Files deleted from the sources go from the copy too.
  file(GLOB_RECURSE old RELATIVE ${dest} ${dest}/*)
  list(REMOVE_ITEM old ${staged})
  foreach(f IN LISTS old)
    file(REMOVE ${dest}/${f})
  endforeach()
  set(${out_dir_var} ${dest} PARENT_SCOPE)
endfunction()
