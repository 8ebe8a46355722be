#pragma once
// Opening files as streams. Each factory returns the new stream with a count
// of 1, or an empty handle when the file cannot be opened; the stream's name
// is the path exactly as given.
//
// File-handle family (C runtime FILE): the path is read in the system's ANSI
// code page, and paths above 259 bytes are refused; or, when asked, read as
// GBK like every path of the launcher, at any length.
// File-stream family (standard file streams): the path is read as code page
// 936 (GBK) on any system, without touching the global or C runtime locale;
// throws std::runtime_error when code page 936 is not available. The output
// factory creates the missing parent directories first.
#include <string>

#include "core/shared_ptr.h"
#include "os/platform.h"
#include "stream/in_stream.h"
#include "stream/out_stream.h"

// "rb"
xSharedPtr<xInStream> openFileHandleInStream(const std::string& path, xPlatform& platform = defaultPlatform(),
                                             xPathEncoding encoding = xPathEncoding::Ansi);
// "wb"; with `madeNew`, "wbx": only a file that is made, never one that is
// there (a link included, whether or not what it names exists).
xSharedPtr<xOutStream> openFileHandleOutStream(const std::string& path, xPlatform& platform = defaultPlatform(),
                                               xPathEncoding encoding = xPathEncoding::Ansi, bool madeNew = false);
// binary in
xSharedPtr<xInStream> openFileStreamInStream(const std::string& path, xPlatform& platform = defaultPlatform());
// binary out
xSharedPtr<xOutStream> openFileStreamOutStream(const std::string& path, xPlatform& platform = defaultPlatform());
