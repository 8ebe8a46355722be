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
