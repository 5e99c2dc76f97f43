# Every C++ source of the project is laid out as .clang-format says: clang-format
# would change nothing. Fails naming each file it would change and how to fix it.
# cmake -DCLANG_FORMAT=<clang-format> -DSOURCE=<project folder> -DBUILD=<build folder> -P check_format.cmake
foreach(input CLANG_FORMAT SOURCE BUILD)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "pass -D${input}=...")
  endif()
endforeach()

# The sources are the files git knows; outside a clone, every .cpp and .h but the
# build folder's.
set(sources "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} ls-files -- "*.cpp" "*.h" WORKING_DIRECTORY ${SOURCE}
    OUTPUT_VARIABLE listed RESULT_VARIABLE listing ERROR_QUIET)
  if(listing EQUAL 0)
    string(REGEX REPLACE "\n$" "" listed "${listed}")
    string(REPLACE "\n" ";" sources "${listed}")
  endif()
endif()
if(NOT sources)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE} ${SOURCE}/*.cpp ${SOURCE}/*.h)
  file(RELATIVE_PATH build_folder ${SOURCE} ${BUILD})
  if(NOT build_folder MATCHES "^\\.\\.")
    list(FILTER sources EXCLUDE REGEX "^${build_folder}/")
  endif()
endif()
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found in ${SOURCE}")
endif()

execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
  WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE result ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error: [^\n]*" places "${report}")
  set(files "")
  foreach(place IN LISTS places)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" file "${place}")
    list(APPEND files ${file})
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(LENGTH places changes)
  list(LENGTH files changed)
  list(JOIN files "\n  " named)
  # The first few places in full; the rest only by their files.
  string(SUBSTRING "${report}" 0 4000 shown)
  message(FATAL_ERROR "${changes} places in ${changed} of ${count} files are not laid out as .clang-format says "
                      "(${CLANG_FORMAT} -i <file> lays them out):\n  ${named}\nThe first of them:\n${shown}")
endif()
message(STATUS "${count} files laid out as .clang-format says")
