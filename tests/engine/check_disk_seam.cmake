# Every call by which the engine changes the disk goes through engine/disk_calls,
# where the fault sweeps can make it fail. A changing call made anywhere else in the
# engine would be invisible to them: this reads what each object of the engine's
# library takes from the system and from the junction library, and fails on any
# changing call outside the seam that the list below does not name with its reason.
# cmake -DNM=<nm> -DLIBRARY=<libdirshift_engine.a> -P check_disk_seam.cmake

# The calls that change what is on the disk (or may: a file opened for writing).
set(changing_calls
  CopyFileExW CopyFileW CreateDirectoryExW CreateDirectoryW CreateFileW CreateHardLinkW CreateSymbolicLinkW
  DeleteFileW DeviceIoControl FlushFileBuffers MoveFileExW MoveFileW MoveFileWithProgressW NtCreateFile
  RemoveDirectoryW ReplaceFileW SHFileOperationW SetEndOfFile SetFileAttributesW SetFileInformationByHandle
  SetFileSecurityW SetFileTime SetNamedSecurityInfoW SetSecurityInfo WriteFile
  # the junction library's own
  CreateJunction CreateLinkFromData RemoveJunction RemoveLinkEntry)

# "object:call" pairs allowed outside the seam, each with the reason it may be.
set(allowed
  # The seam itself.
  "disk_calls.cpp.obj:*"
  # The access scan only reads, on a pool of threads; it opens each file for
  # writing to prove that it could be moved, writes nothing, and any failure of it
  # stops a relocation before anything changes.
  "access_scan.cpp.obj:CreateFileW"
  # Descriptors are read by handle; the one that is written, ApplySecurity, is the
  # work of disk::SetSecurity and is reached through it.
  "folder_security.cpp.obj:CreateFileW"
  "folder_security.cpp.obj:SetSecurityInfo"
  # Opened to read the final path of a folder; nothing is written.
  "relocation_paths.cpp.obj:CreateFileW"
  # The journal store makes its own folders with the administrators-only
  # descriptor in the call itself and holds them while it reads or writes; it
  # does so before anything of a relocation changes, so a failure there refuses
  # the relocation unchanged. The journal's text itself is written through the
  # seam.
  "relocation_journal.cpp.obj:CreateDirectoryW"
  "relocation_journal.cpp.obj:CreateFileW"
  # The journal file deleted by handle once an operation has ended with the files
  # whole: a journal that stayed would only bring the recovery question back.
  "relocation_journal.cpp.obj:SetFileInformationByHandle"
  # The copier opens the destination's volume only to flush what it wrote to the
  # disk in one call; a failure there only makes it flush each file instead.
  "tree_copy.cpp.obj:CreateFileW"
  "tree_copy.cpp.obj:FlushFileBuffers"
)

execute_process(COMMAND ${NM} -u -C ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE read)
if(NOT read EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${symbols}")
set(object "")
set(faults "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+\\.obj):$")
    set(object ${CMAKE_MATCH_1})
    continue()
  endif()
  foreach(call IN LISTS changing_calls)
    # "__imp_CreateFileW" for a system call, "CreateJunction(wchar_t const*, ...)" for ours.
    if(line MATCHES "U (__imp_)?${call}(\\(|$)")
      list(FIND allowed "${object}:*" whole)
      list(FIND allowed "${object}:${call}" one)
      if(whole EQUAL -1 AND one EQUAL -1)
        list(APPEND faults "${object} calls ${call}")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  string(REPLACE ";" "\n  " faults "${faults}")
  message(FATAL_ERROR "Changing disk calls outside engine/disk_calls (route them through the seam, or name "
                      "them with a reason in ${CMAKE_CURRENT_LIST_FILE}):\n  ${faults}")
endif()
message(STATUS "every changing disk call of the engine goes through the seam")
