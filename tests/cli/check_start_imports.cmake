# dirshift-cli starts without loading the libraries for windows and COM: they are
# delay-loaded, and every function it takes from them must come through the
# delay-load lists (cmake/delayload/*.def). A function added to the program but
# not to its list would be imported at start again, silently: this says so.
# cmake -DOBJDUMP=<objdump> -DEXE=<dirshift-cli.exe> -P check_start_imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE read)
if(NOT read EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imported "${headers}")
foreach(line IN LISTS imported)
  string(TOLOWER "${line}" line)
  foreach(late user32 shell32 ole32 gdi32 comctl32)
    if(line MATCHES "${late}\\.dll")
      message(FATAL_ERROR "${EXE} loads ${late}.dll at its start (${line}): add the functions it uses to "
                          "cmake/delayload/${late}.def")
    endif()
  endforeach()
endforeach()
message(STATUS "imported at start: ${imported}")
