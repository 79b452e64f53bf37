# cmake -DSOURCE_DIR=<the repository> -P check_layers.cmake
# The engine's and the window's folders are layers: a file includes its own
# folder's headers and those of the layers below it, never one above. The
# engine includes nothing of the window. Fails naming each include that runs
# the wrong way.
#
# The layers, lowest first; a folder's top (job/*.h, app/main.cpp) comes
# after all of its folders.
set(layers
  job/reports   # the reports' types and reasons
  job/base      # small tools with no system in them
  job/os        # the operating system and its files
  job/names     # names as archives and Windows take them
  job/zip       # the ZIP format: records, writer, reader, DEFLATE
  job/archive   # the archive file, its publication and its check
  job/listing   # the walk through the source folder
  job/pipeline  # reading and compressing in parallel
  job           # the job: its face, its progress, its launch
  app/words     # every text the user reads
  app/desktop   # the desktop: folders, taskbar, keep-awake, opening
  app/instance  # the one running copy
  app/tracker   # the job on its thread, its queue and its form
  app/form      # the window
  app)          # main

# The layer of a path under the repository ("job/zip/crc.h" is in job/zip),
# as its rank in the list; -1 for a folder not listed.
function(layer_of path out)
  get_filename_component(folder ${path} DIRECTORY)
  list(FIND layers "${folder}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/job/*.cpp ${SOURCE_DIR}/job/*.h ${SOURCE_DIR}/app/*.cpp ${SOURCE_DIR}/app/*.h)
list(SORT sources)
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()

set(wrong)
foreach(source ${sources})
  layer_of(${source} from)
  if(from EQUAL -1)
    list(APPEND wrong "${source}: in no layer (add its folder to check_layers.cmake)")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^#include \"(job|app)/")
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    layer_of(${included} to)
    if(to GREATER from OR to EQUAL -1)
      list(APPEND wrong "${source} includes ${included}")
    endif()
  endforeach()
endforeach()

if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "Includes that run up the layers:\n  ${text}")
endif()
message(STATUS "${count} files, each including only its own layer and those below")
