# Third-party libraries, all from Debian's packages: zlib, libdeflate, TinyXML,
# GoogleTest.

# An INTERFACE target `name` for the system's library `library`, whose header
# `header` is looked for.
function(system_library name header library)
  find_path(${name}_INCLUDE_DIR ${header} REQUIRED)
  find_library(${name}_LIBRARY ${library} REQUIRED)
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE ${${name}_INCLUDE_DIR})
  target_link_libraries(${name} INTERFACE ${${name}_LIBRARY})
endfunction()

# zlib: the system library natively, libz-mingw-w64-dev's static archive for mingw.
set(ZLIB_USE_STATIC_LIBS ${WIN32})
find_package(ZLIB REQUIRED)

# libdeflate, the package writer's compressor and the reader's inflater for
# entries it may hold whole. Natively Debian's libdeflate; for mingw and for
# the i386 build (Debian has no 32-bit libdeflate beside the 64-bit one)
# Debian's source package, unpacked by scripts/setup.sh into third_party/, of
# which the raw deflate compressor and the zlib-wrapped decompressor are
# compiled.
option(LAUNCHER_LIBDEFLATE_FROM_SOURCE "Compile libdeflate from its Debian source" OFF)
if(WIN32 OR LAUNCHER_LIBDEFLATE_FROM_SOURCE)
  set(LIBDEFLATE_SRC ${PROJECT_SOURCE_DIR}/third_party/libdeflate)
  if(NOT EXISTS ${LIBDEFLATE_SRC}/libdeflate.h)
    message(FATAL_ERROR "libdeflate source missing in ${LIBDEFLATE_SRC}: run scripts/setup.sh")
  endif()
  add_library(libdeflate STATIC
    ${LIBDEFLATE_SRC}/lib/deflate_compress.c ${LIBDEFLATE_SRC}/lib/deflate_decompress.c
    ${LIBDEFLATE_SRC}/lib/zlib_decompress.c ${LIBDEFLATE_SRC}/lib/adler32.c ${LIBDEFLATE_SRC}/lib/utils.c
    ${LIBDEFLATE_SRC}/lib/x86/cpu_features.c)
  target_include_directories(libdeflate SYSTEM PUBLIC ${LIBDEFLATE_SRC})
  target_compile_options(libdeflate PRIVATE -O2 -std=c99 -w)
else()
  system_library(libdeflate libdeflate.h deflate)
endif()

# TinyXML, built with standard strings. Natively Debian's libtinyxml; for mingw
# Debian's source package, unpacked by scripts/setup.sh into third_party/. The
# fuzz and sanitizer builds compile that same source too, so that the parser
# the Windows launcher ships is instrumented (coverage, sanitizers).
option(LAUNCHER_TINYXML_FROM_SOURCE "Compile TinyXML from its Debian source" OFF)
if(WIN32 OR LAUNCHER_FUZZ OR LAUNCHER_TINYXML_FROM_SOURCE)
  set(TINYXML_SRC ${PROJECT_SOURCE_DIR}/third_party/tinyxml)
  if(NOT EXISTS ${TINYXML_SRC}/tinyxml.h)
    message(FATAL_ERROR "TinyXML source missing in ${TINYXML_SRC}: run scripts/setup.sh")
  endif()
  add_library(tinyxml STATIC
    ${TINYXML_SRC}/tinyxml.cpp ${TINYXML_SRC}/tinystr.cpp
    ${TINYXML_SRC}/tinyxmlerror.cpp ${TINYXML_SRC}/tinyxmlparser.cpp)
  target_include_directories(tinyxml SYSTEM PUBLIC ${TINYXML_SRC})
  target_compile_definitions(tinyxml PUBLIC TIXML_USE_STL)
  target_compile_options(tinyxml PRIVATE -w)
else()
  system_library(tinyxml tinyxml.h tinyxml)
  target_compile_definitions(tinyxml INTERFACE TIXML_USE_STL)
endif()

# GoogleTest, compiled from Debian's sources for every build kind.
if(LAUNCHER_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
