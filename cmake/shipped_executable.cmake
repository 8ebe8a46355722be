# What a shipped Windows executable is built with: its debug sections split
# off, its sections at page boundaries in the file, and for 32-bit builds the
# large-address-aware flag.

# split_debug_info(TARGET): the Windows executable of TARGET without its
# debug sections, which go to TARGET's file name + ".debug" beside it; the
# executable names that file for debuggers. Wine reads every section of an
# image into memory when a process starts, and the debug sections are most
# of the file: some 20 ms of every start of the launcher.
function(split_debug_info target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

# page_aligned_image(TARGET): the sections of TARGET's executable start at
# page boundaries in the file (the linker's default is 512 bytes), so that
# the system can map them from the file as they are rather than read each
# into memory: a millisecond less for every start of the launcher under
# Wine (21.7 against 20.6 ms, interleaved runs), for some 20 KiB of file.
function(page_aligned_image target)
  target_link_options(${target} PRIVATE -Wl,--file-alignment,4096)
endfunction()

# large_address_aware(TARGET): a 32-bit Windows executable that may use the
# address space above 2 GiB (all 4 GiB under 64-bit Windows). Nothing of ours
# keeps a pointer in a signed integer or compares pointers by sign, so the
# flag is safe. 64-bit executables have it already.
function(large_address_aware target)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE -Wl,--large-address-aware)
  endif()
endfunction()
