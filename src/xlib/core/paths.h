#pragma once
// Paths as GBK byte strings, resolved the Windows way: the launcher resolves
// every file it touches against its own directory. Every path is read by
// character (gbk_names.h) and handed to the system as GBK, whatever the
// system's ANSI code page. None of these functions throws; they report
// through their results. Paths longer than the shell's 259 bytes are
// taken whole, never cut: the platform hands them to the system in the
// form it takes at any length. Each asks `platform` (the running system unless
// given).
#include <string>

#include "os/platform.h"

// The executable's directory, without a trailing separator (a drive root
// keeps its backslash). On failure `out` is unchanged.
bool exeDirectory(std::string& out, xPlatform& platform = defaultPlatform());
// Makes the executable's directory the platform's link-free root (GBK):
// below it no file is deleted, written, locked or moved through a link
// (xPlatform, Links). False, and nothing changed, when the directory cannot
// be had.
bool confineToExeDirectory(xPlatform& platform = defaultPlatform());
// The executable's directory combined with `relative` (PathCombineA rules:
// a fully qualified `relative` wins, "." and ".." are resolved).
bool combineWithExeDirectory(std::string& out, const std::string& relative,
                             xPlatform& platform = defaultPlatform());
// The combined path, normalised; empty when that fails (never another path).
std::string exeRelativePath(const std::string& relative, xPlatform& platform = defaultPlatform());
// The same for messages: where the join fails, the directory and `relative`
// put together as text, so that a person learns which path it was.
std::string exeRelativePathShown(const std::string& relative, xPlatform& platform = defaultPlatform());

// One canonical form: backslashes, runs of separators collapsed, leading
// separators dropped except a leading pair (a network path keeps "\\"), and a
// trailing backslash when the last part has no dot or the input ended in a
// separator.
std::string normalizePath(const std::string& path);
void normalizePathInPlace(std::string& path);

// The parent directory with its trailing backslash, or "..\" when none.
std::string parentDirectory(const std::string& path);
// Creates the directory and its missing ancestors; true when it exists
// afterwards.
bool createDirectories(const std::string& path, xPlatform& platform = defaultPlatform());
// True for an existing file or directory.
bool fileExists(const std::string& path, xPlatform& platform = defaultPlatform());
// Deletes the file.
bool deleteFile(const std::string& path, xPlatform& platform = defaultPlatform());
// The last element of `path`; true.
bool fileNameOf(std::string& out, const std::string& path, xPlatform& platform = defaultPlatform());
// Drops the extension of the last element, if it has one; returns `path`.
std::string& stripExtension(std::string& path);
