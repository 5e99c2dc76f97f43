# Unpacks the portable zip and checks what a user gets from it: exactly the built
# dirshift.exe and dirshift-cli.exe, byte for byte, and as README.txt the user
# guide followed by the command-line reference, with Windows line ends.
# cmake -DZIP=<zip> -DEXE=<dirshift.exe> -DCLI=<dirshift-cli.exe> -DGUIDE=<docs/USER-GUIDE.md>
#       -DCOMMAND_LINE=<docs/COMMAND-LINE.md> -DWORK=<scratch folder> -P check_portable_zip.cmake
foreach(input ZIP EXE CLI GUIDE COMMAND_LINE WORK)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "pass -D${input}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "${ZIP} does not unpack: ${unpacked}")
endif()

file(GLOB_RECURSE entries RELATIVE ${WORK} ${WORK}/*)
list(SORT entries)
if(NOT entries STREQUAL "README.txt;dirshift-cli.exe;dirshift.exe")
  message(FATAL_ERROR "the zip holds [${entries}], expected README.txt, dirshift.exe and dirshift-cli.exe at its top")
endif()

foreach(program EXE CLI)
  get_filename_component(name ${${program}} NAME)
  file(SHA256 ${${program}} built)
  file(SHA256 ${WORK}/${name} shipped)
  if(NOT built STREQUAL shipped)
    message(FATAL_ERROR "the zip's ${name} is not the built one")
  endif()
endforeach()

# The two texts, a blank line between them, every line ending in CR LF (file(READ)
# drops CRs, so the expected file is written out and compared byte for byte).
file(READ ${GUIDE} guide)
file(READ ${COMMAND_LINE} command_line)
string(REPLACE "\n" "\r\n" expected "${guide}\n${command_line}")
file(WRITE ${WORK}/expected.txt "${expected}")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/expected.txt ${WORK}/README.txt
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "README.txt is not the user guide and the command-line reference with CR LF line ends")
endif()
file(REMOVE_RECURSE ${WORK})
