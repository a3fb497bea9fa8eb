# cmake -DSCRATCH=dir -P source_list_guard_test.cmake
# Two folders that each hold an exports.cpp, only one of them listed: the guard must stop on the
# other. Run with WILL_FAIL semantics by ctest: the script succeeds only if the guard refused.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RuxSources.cmake)
set(PROJECT_SOURCE_DIR ${SCRATCH})
file(REMOVE_RECURSE ${SCRATCH})
file(WRITE ${SCRATCH}/module/exports.cpp "")
file(WRITE ${SCRATCH}/agent/exports.cpp "")
set(CMAKE_CURRENT_SOURCE_DIR ${SCRATCH})
# Listed as a path from the listing folder: the listed file itself passes.
rux_check_listed(DIRECTORY ${SCRATCH}/module SOURCES module/exports.cpp)
# The namesake in another folder is not listed by module/exports.cpp.
rux_check_listed(DIRECTORY ${SCRATCH}/agent SOURCES module/exports.cpp)
message(STATUS "the guard let agent/exports.cpp through")
