#pragma once
// What only the package tool asks of the system: terminals, file names in the
// local spelling, and folder listings. Texts are GBK inside the tool; the
// local spelling is the system's (POSIX: the locale's encoding when it is
// UTF-8, bytes unchanged otherwise; Windows: the ANSI code page).
#include <cstdio>
#include <string>
#include <vector>

#include "os/platform.h"

namespace zpk {

// Whether the local path names a folder.
bool isLocalFolder(const std::string& localPath, xPlatform& platform = defaultPlatform());
// What a local path names, links followed: nothing (or nothing that can be
// looked at), a regular file, a folder, or anything else (a FIFO, socket or
// device; on Windows anything that is not a file on a disk).
enum class LocalKind { Missing, File, Folder, Other };
LocalKind localKind(const std::string& localPath);
// Why a local path cannot be read as a file ("is a folder, not a file"), or
// empty for a regular file or a path that names nothing.
std::string notAFileText(const std::string& localPath);
// Why a link to a `target` of that kind cannot be listed; empty for a file.
const char* linkFaultText(LocalKind target);
// Makes the folder and its missing parents; true when it is a folder afterwards.
bool makeLocalFolder(const std::string& localPath, xPlatform& platform = defaultPlatform());
// Removes the folder when it is empty; anything else stays as it is.
void removeEmptyLocalFolder(const std::string& localPath, xPlatform& platform = defaultPlatform());

// Whether `stream` is a terminal (console).
bool isTerminal(std::FILE* stream);
// GBK text as a person at `stream` can read it, in the terminal's own
// encoding: converted to UTF-8 when the stream is a terminal and the locale
// (LC_ALL, LC_CTYPE, LANG) is UTF-8; on Windows to the console's output code
// page when the stream is a console; otherwise the bytes unchanged.
std::string consoleText(const std::string& gbk, std::FILE* stream);
// A file name in the local spelling to GBK and back. False when a character
// has no spelling on the other side.
bool gbkFromLocalName(const std::string& local, std::string& gbk);
bool localNameFromGbk(const std::string& gbk, std::string& local);
// Every file under `directory`, as its path's elements below it, sorted;
// folders are walked. A link to a regular file is listed like the file (its
// content is what is read); a link to a folder is not followed, since it may
// lead back up the tree. Nothing is skipped: false, with `fault` set to the
// local path that stopped the walk and `reason` to why, when a folder cannot
// be read, or for a link whose target is missing, a link to a folder or to
// anything else that is not a regular file, and a FIFO, socket or device.
// On Windows a file whose name is no plain file name (isFlatEntryName) is
// listed without being opened, since opening "nul.txt" opens the device:
// the caller refuses it by its name.
bool listFilesRecursive(const std::string& directory, std::vector<std::vector<std::string>>& files,
                        std::string& fault, std::string& reason);

}  // namespace zpk
