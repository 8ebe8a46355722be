# Third-party libraries, all from Debian's packages: zlib, TinyXML, GoogleTest.

# zlib: the system library natively, libz-mingw-w64-dev's static archive for mingw.
set(ZLIB_USE_STATIC_LIBS ${WIN32})
find_package(ZLIB REQUIRED)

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
  find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
  find_library(TINYXML_LIBRARY tinyxml REQUIRED)
  add_library(tinyxml INTERFACE)
  target_include_directories(tinyxml SYSTEM INTERFACE ${TINYXML_INCLUDE_DIR})
  target_link_libraries(tinyxml INTERFACE ${TINYXML_LIBRARY})
  target_compile_definitions(tinyxml INTERFACE TIXML_USE_STL)
endif()

# GoogleTest, compiled from Debian's sources for every build kind.
if(LAUNCHER_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
