# rux_check_listed(DIRECTORY dir SOURCES file...): stops the configuration when a .cpp of `dir`
# is in no source list, so that a file added beside the others cannot be left out of the build
# without anyone noticing. Every target names its sources itself; this only checks the lists.
function(rux_check_listed)
  cmake_parse_arguments(ARG "" "DIRECTORY" "SOURCES" ${ARGN})
  file(GLOB present RELATIVE ${ARG_DIRECTORY} CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*.cpp)
  set(listed)
  foreach(source ${ARG_SOURCES})
    get_filename_component(name ${source} NAME)
    list(APPEND listed ${name})
  endforeach()
  foreach(file ${present})
    if(NOT file IN_LIST listed)
      message(FATAL_ERROR "${ARG_DIRECTORY}/${file} is in no source list: add it to its CMakeLists.txt")
    endif()
  endforeach()
endfunction()
