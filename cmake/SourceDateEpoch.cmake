# The time that the packages write wherever they hold a time (the files'
# times in the installer, the portable ZIP and the .deb, the PE headers that
# strip rewrites, the installer's copyright year), so that two builds of one
# commit give the same bytes: SOURCE_DATE_EPOCH, in seconds since 1970 UTC,
# as https://reproducible-builds.org/specs/source-date-epoch/ defines it.
#
#   tolvane_source_date_epoch(out_var source_dir)
#
# gives, in this order: the environment's SOURCE_DATE_EPOCH when it is set
# (a maker's or a distribution's choice wins); the time of the last commit of
# source_dir's git checkout; and, outside a git checkout (a release tarball,
# whose files carry the commit's time when `git archive` made it), the time
# of source_dir/CMakeLists.txt. Usable at configure time and in script mode
# (cmake -P).
function(tolvane_source_date_epoch out_var source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}', "
              "not a number of seconds since 1970")
    endif()
    set(${out_var} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  find_program(TOLVANE_GIT git)
  if(TOLVANE_GIT)
    execute_process(COMMAND "${TOLVANE_GIT}" -C "${source_dir}" log -1 --format=%ct
                    RESULT_VARIABLE rc OUTPUT_VARIABLE epoch ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0 AND epoch MATCHES "^[0-9]+$")
      set(${out_var} "${epoch}" PARENT_SCOPE)
      return()
    endif()
  endif()
  file(TIMESTAMP "${source_dir}/CMakeLists.txt" epoch "%s" UTC)
  set(${out_var} "${epoch}" PARENT_SCOPE)
endfunction()
