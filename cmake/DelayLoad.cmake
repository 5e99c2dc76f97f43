# Delay-loaded imports for dirshift-cli: the program starts without loading
# user32, shell32 and ole32, and loads each on its first call. Under Wine each of
# them costs tens of milliseconds at every start, and most commands (help, list,
# status) print their first line before they need one. The libraries are made
# from the lists of functions in cmake/delayload/*.def, when configuring.
# dirshift_delay_load(<target>) links them into <target> ahead of everything else,
# whole: the functions they name are then taken from them, never from the
# ordinary import libraries that the layers link.
find_program(DIRSHIFT_DLLTOOL NAMES ${CMAKE_C_COMPILER_TARGET}-dlltool x86_64-w64-mingw32-dlltool dlltool)
set(DIRSHIFT_DELAY_LIBRARIES "")
if(NOT MSVC)
  if(NOT DIRSHIFT_DLLTOOL)
    message(FATAL_ERROR "dlltool not found: install binutils-mingw-w64-x86-64 (tools/setup.sh does)")
  endif()
  set(delay_dir ${CMAKE_BINARY_DIR}/delayload)
  file(MAKE_DIRECTORY ${delay_dir})
  foreach(dll user32 shell32 ole32)
    set(def ${PROJECT_SOURCE_DIR}/cmake/delayload/${dll}.def)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    execute_process(COMMAND ${DIRSHIFT_DLLTOOL} --input-def ${def} --dllname ${dll}.dll
                            --output-delaylib ${delay_dir}/lib${dll}_delay.a
                    RESULT_VARIABLE made)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "dlltool could not make the delay-load library of ${dll}")
    endif()
    list(APPEND DIRSHIFT_DELAY_LIBRARIES ${delay_dir}/lib${dll}_delay.a)
  endforeach()
endif()

function(dirshift_delay_load target)
  if(DIRSHIFT_DELAY_LIBRARIES)
    target_link_options(${target} PRIVATE -Wl,--whole-archive ${DIRSHIFT_DELAY_LIBRARIES} -Wl,--no-whole-archive)
    target_link_libraries(${target} PRIVATE delayimp)
  endif()
endfunction()
