# rux_check_listed(DIRECTORY dir SOURCES file...): stops the configuration when a .cpp of `dir`
# is in no source list, so that a file added beside the others cannot be left out of the build
# without anyone noticing. Every target names its sources itself; this only checks the lists.
#
# Files are compared by their whole paths (a listed source is taken relative to the folder of the
# CMakeLists.txt that lists it), so that agent/exports.cpp is not taken for a listed
# module/exports.cpp of the same name.
function(rux_check_listed)
  cmake_parse_arguments(ARG "" "DIRECTORY" "SOURCES" ${ARGN})
  # A new file re-runs the configuration (not in script mode, where the guard is tested).
  set(depends CONFIGURE_DEPENDS)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(depends)
  endif()
  file(GLOB present ${depends} ${ARG_DIRECTORY}/*.cpp)
  set(listed)
  foreach(source ${ARG_SOURCES})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND listed ${path})
  endforeach()
  foreach(file ${present})
    if(NOT file IN_LIST listed)
      file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
      message(FATAL_ERROR "${shown} is in no source list: add it to its CMakeLists.txt")
    endif()
  endforeach()
endfunction()
