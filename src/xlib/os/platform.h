#pragma once
// The one seam to the operating system: everything the library and the
// launcher ask of the system goes through an xPlatform. Production code uses
// defaultPlatform(); tests hand in a fake to run the launcher's logic without
// Windows and to inject failures.
//
// Windows: paths converted to UTF-16 from the encoding asked for and handed
// to the wide interfaces, in their long form (\\?\) past 248 units (an ANSI
// path to delete or test that fits goes to the "A" interface whole, as the
// system reads it); the command line through the ANSI interface, message
// boxes through the wide one. POSIX: paths are bytes, used as given;
// the launcher-only services (process start and wait, message boxes) report
// failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "os/apply_progress.h"

// How the bytes of a path are read on Windows: in the system's ANSI code page
// (the "A" interfaces, the package tool's command line) or in code page 936
// (GBK: every path of the launcher, whatever the system's code page). POSIX
// uses the bytes as they are either way.
enum class xPathEncoding { Ansi, Gbk };

// What the system said about the calling thread's most recent failed call
// (GetLastError / errno).
struct xSystemError {
    uint32_t code = 0;      // 0: the system reported none
    bool diskFull = false;  // no room left on the disk (or in the user's quota)
    // The path reaches its file through a link, and the call refused it
    // (xPlatform::reachedThroughLink; Windows ERROR_STOPPED_ON_SYMLINK,
    // POSIX ELOOP).
    bool link = false;
    // Another program holds the file for a moment and a later try may pass
    // (Windows: a sharing or lock violation; never under POSIX, where
    // nothing holds a file against a delete or a rename).
    bool transient = false;
    // The system's own text for the code, without a line end (Windows: GBK
    // bytes); empty when it has none.
    std::string text;
};

// The local date and time of day.
struct xLocalTime {
    unsigned year = 0, month = 0, day = 0;
    unsigned hour = 0, minute = 0, second = 0;
};

// A file opened for writing through one handle. Every call reports by its
// result; the destructor closes a file that is still open.
class xWritableFile {
public:
    virtual ~xWritableFile() = default;
    // All `size` bytes, or false.
    virtual bool write(const void* data, std::size_t size) = 0;
    // The file's length as the handle sees it; -1 when it cannot be had.
    virtual int64_t size() = 0;
    // Pushes the written bytes to the disk (FlushFileBuffers / fsync).
    virtual bool sync() = 0;
    // False when the close itself fails; later calls fail.
    virtual bool close() = 0;
};

// An exclusive claim on a lock file, held while the object lives and given
// up when it is destroyed or the process ends. The file goes with the claim
// (POSIX: a holder that dies leaves the file, never the claim).
class xFileLock {
public:
    virtual ~xFileLock() = default;
};

class xPlatform {
public:
    // Longest path handed to the fixed-size shell and C runtime buffers.
    static constexpr std::size_t kMaxPathBytes = 259;

    virtual ~xPlatform() = default;

    // This process.
    // Full path of the running executable, as GBK bytes: its long form when
    // GBK spells it, else with each element GBK cannot spell in its short
    // (8.3) form, so that every path made from it names the right files.
    // False when unavailable, or when such an element has no short form
    // (a volume without short names): then `out` holds what can be shown of
    // it (such characters as '?') for a message, and names no file.
    virtual bool moduleFileName(std::string& out) = 0;
    // The raw command line (GetCommandLineA); empty where there is none.
    virtual std::string commandLine() = 0;
    virtual uint32_t currentProcessId() = 0;
    // Milliseconds from a fixed point that never goes back.
    virtual uint64_t steadyMilliseconds();
    // Pauses the calling thread.
    virtual void sleepMilliseconds(uint32_t milliseconds);
    // The wall clock, in the system's time zone.
    virtual xLocalTime localTime() = 0;
    // Why the calling thread's most recent system call failed; meaningful
    // only when asked right after a call that reported a failure.
    virtual xSystemError lastSystemError() = 0;

    // The shell's path rules, with the bytes read in `encoding` (a GBK path
    // steps by character: a second byte 0x5C is no separator). GBK paths are
    // taken past the shell's MAX_PATH by the same rules, up to the system's
    // longest path; ANSI paths keep the shell's limits.
    // Drops the last path element (PathRemoveFileSpecA); false if nothing was removed.
    virtual bool removeFileSpec(std::string& path, xPathEncoding encoding = xPathEncoding::Ansi) = 0;
    // PathCombineA(directory, relative); false when the shell function fails.
    virtual bool combinePath(std::string& out, const std::string& directory, const std::string& relative,
                             xPathEncoding encoding = xPathEncoding::Ansi) = 0;
    // PathStripPathA: the last element of a path.
    virtual std::string stripPath(const std::string& path, xPathEncoding encoding = xPathEncoding::Ansi) = 0;
    // The key under which the system finds the file at `path`: two paths
    // with one key name one file. The path is read as Windows reads it
    // before it looks for the file: the last element loses its trailing dots
    // and blanks, every other element a single dot at its end ("bin.\a.zpk."
    // is bin\a.zpk; withoutTrailingDotsAndBlanksOfElements); then letters
    // are folded as the file system compares names. Windows: the system's
    // own full path (GetFullPathNameW, which also resolves "." and ".." and
    // puts a relative path below the current folder), every letter folded
    // (full-width, Greek, Cyrillic, accented), read in `encoding`.
    // Elsewhere, and in this default: the ends of the elements as Windows
    // reads them, the ASCII letters of one-byte GBK characters folded
    // (foldGbkName), the rest as given. Keys are compared, never shown.
    virtual std::string nameKey(const std::string& path, xPathEncoding encoding);

    // Links. Nothing the project deletes, truncates, replaces, locks or
    // moves aside is reached through a link it did not make. Below the
    // link-free root (the install: the launcher's own folder, the install
    // folder of zpk stage) no element of such a path may be a link (a
    // symbolic link, a junction, a mount point; under Wine a POSIX symbolic
    // link, which it shows as a plain file or folder, is told by its final
    // path, not the path's own); a link above the root (an install that is
    // itself behind a junction) is the player's and is followed. Outside
    // the root, and while none is set (empty, the default), only the last
    // element is looked at. Setting the root it has already keeps what was
    // found below it (Windows remembers, for the run, the folders found
    // free of links).
    //
    // deleteFile, replaceFile, renameFile, createNewFile, lockFile and
    // openFile for writing refuse a path whose folder is reached through a
    // link, with lastSystemError().link set, and touch nothing. At the last
    // element deleteFile and lockFile refuse a link as well (the file it
    // names would go), and so do replaceFile and renameFile for the file
    // they move (Wine would move the file the link names, not the link);
    // a link at the place a file is moved to is replaced itself, never
    // followed; a file made new fails where any link is, and one opened for
    // writing refuses one. Reading follows links.
    virtual void setLinkFreeRoot(const std::string& root, xPathEncoding encoding);
    const std::string& linkFreeRoot() const { return linkFreeRoot_; }
    // Whether `path` reaches what is at it through a link: the last element
    // is a link, or (below the link-free root) a folder between the root
    // and it is one. Where nothing is at the path, its nearest folder that
    // is there is looked at. False for a path that names nothing below no
    // link, and for one that cannot be looked at.
    virtual bool reachedThroughLink(const std::string& path, xPathEncoding encoding) = 0;

    // Files and folders.
    // Files and directories alike (PathFileExistsA for ANSI paths).
    virtual bool pathExists(const std::string& path, xPathEncoding encoding) = 0;
    virtual bool isDirectory(const std::string& path, xPathEncoding encoding) = 0;
    // Whether the file exists and carries the read-only attribute (POSIX: no
    // write permission for its owner).
    virtual bool isReadOnly(const std::string& path, xPathEncoding encoding) = 0;
    // isDirectory and isReadOnly in one look at the path (Windows: one
    // GetFileAttributesW, where a file written over is looked at by the
    // thousand).
    struct PathTraits {
        bool directory = false;
        bool readOnly = false;
    };
    virtual PathTraits pathTraits(const std::string& path, xPathEncoding encoding);
    // Whether a file is at `path` and the path reaches that file itself, not
    // through a link: a plain file in the folder the path names, under that
    // name (POSIX: lstat finds a regular file; Windows: the file opened
    // without following a reparse point is none, and its final path is the
    // folder's own final path and the name, which also tells apart a link
    // that Wine shows as a plain file). False for a link of any kind, a
    // folder, a device and a missing file.
    virtual bool isPlainFile(const std::string& path, xPathEncoding encoding) = 0;
    // Makes the folder and its missing parents, given as a native path from
    // nativePath (so that a parent of a path is found without reading its
    // bytes); true when it is a folder afterwards.
    virtual bool makeDirectories(const std::filesystem::path& native);
    // Deletes a plain file, never a directory, and never a link or a file
    // reached through one (see Links): the file is opened without following
    // a link, checked, and deleted through that handle where the system
    // allows (Windows: FileDispositionInfo; POSIX: unlinkat in the folder
    // opened element by element with O_NOFOLLOW), so that nothing can take
    // its place between the check and the delete.
    virtual bool deleteFile(const std::string& path, xPathEncoding encoding) = 0;
    // Moves `from` over `to` in one step, replacing it (MoveFileExW with
    // MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH / rename). On
    // failure `transient` (when given) tells whether it may pass by itself:
    // another program holds one of the files open for a moment (what
    // xSystemError::transient counts, and access denied to a file that is
    // no folder, as Windows refuses a move over a file held open).
    virtual bool replaceFile(const std::string& from, const std::string& to, xPathEncoding encoding,
                             bool* transient = nullptr) = 0;
    // Moves `from` to `to` in one step when nothing is at `to`, never over
    // a file (MoveFileExW with MOVEFILE_WRITE_THROUGH alone / renameat2 with
    // RENAME_NOREPLACE). A link is never moved (see Links). Windows moves a file
    // that a process runs or has loaded as a program, or holds open with
    // FILE_SHARE_DELETE, though it would not replace or delete it.
    virtual bool renameFile(const std::string& from, const std::string& to, xPathEncoding encoding) = 0;
    // The names of the files directly in `folder` whose names end with
    // `suffix`, compared without regard to case as the system compares names
    // (POSIX: ASCII letters only), in no particular order. Only plain files:
    // folders and links of any kind are never listed, and no link is
    // followed below `folder`. A name that cannot be spelt in `encoding` is
    // left out. Empty when the folder cannot be read.
    virtual std::vector<std::string> fileNamesEndingWith(const std::string& folder, const std::string& suffix,
                                                         xPathEncoding encoding) = 0;
    // Creates a file that does not exist yet, for writing; null when it
    // exists or cannot be made. Parents are not made.
    virtual std::unique_ptr<xWritableFile> createNewFile(const std::string& path, xPathEncoding encoding) = 0;
    // Takes the lock file at `path` (made when missing), waiting at most
    // `milliseconds` while another holder has it. Null when it is not had:
    // `busy` (when given) is true when another holder kept it, false when
    // the file cannot be made or opened at all. A link at `path` is refused
    // (not busy), never followed: the file it names is neither opened nor
    // deleted.
    virtual std::unique_ptr<xFileLock> lockFile(const std::string& path, xPathEncoding encoding,
                                                uint32_t milliseconds, bool* busy = nullptr) = 0;
    // A C runtime FILE for the path (fopen modes); null when it cannot be
    // opened. For reading ("r" modes) only a regular file is opened, links
    // followed: a folder, FIFO, socket or device (Windows: anything that is
    // not a disk file, such as CON or a pipe) gives null, and the open never
    // waits for a writer. "wbx" makes the file, as createNewFile does: null
    // when anything is at the path, a link too, whether or not the file it
    // names exists.
    virtual std::FILE* openFile(const std::string& path, const char* mode, xPathEncoding encoding) = 0;
    // The native path that the standard file streams open. `ok` is false when
    // the bytes are not valid in the encoding. Throws std::runtime_error when
    // code page 936 is asked for and not available.
    virtual std::filesystem::path nativePath(const std::string& path, xPathEncoding encoding, bool& ok) = 0;

    // Other processes and the user.
    // Starts `executable` (a GBK path) with `commandLine` (its first token
    // names the program for the new process, the rest is read in the ANSI
    // code page; the executable itself is named explicitly). The new
    // process id, 0 on failure. No handle inheritance, no wait.
    virtual uint32_t startProcess(const std::string& executable, const std::string& commandLine) = 0;
    // Whether the system can hand `commandLine` to a new process whole
    // (Windows: at most 32767 UTF-16 units).
    virtual bool commandLineFits(const std::string& commandLine) = 0;
    // Waits until the process ends, at most `milliseconds`; returns at once
    // when it cannot be opened for waiting.
    virtual void waitForProcessExit(uint32_t processId, uint32_t milliseconds) = 0;
    // A modal error box (MB_ICONERROR) without owner. Windows: the GBK texts
    // widened and shown through the wide interface, the executable's folder
    // as Windows names it where a text holds its GBK stand-in (the short
    // form or the '?' of moduleFileName).
    virtual void showErrorBox(const std::string& text, const std::string& caption) = 0;
    // Shows a long apply's progress to the user. Never null. Windows: once
    // the apply has gone on `delayMilliseconds` after this call and looks
    // set to go on for a while yet (progress_window_timing.h), a window
    // titled `title` shows `text`, a bar of the bytes written and the current
    // file (texts in GBK); it takes no input, the user cannot close it, and
    // it closes when the apply ends. Elsewhere, and wherever the window
    // cannot be made, the calls do nothing.
    virtual std::unique_ptr<xApplyProgress> progressWindow(const std::string& title, const std::string& text,
                                                           uint32_t delayMilliseconds);

protected:
    std::string linkFreeRoot_;
    xPathEncoding linkFreeRootEncoding_ = xPathEncoding::Ansi;
};

// The system this program runs on.
xPlatform& defaultPlatform();

// The whole file at `path` in `text`, when it is at most `limit` bytes long;
// false when it cannot be opened or read, or is longer.
bool readFileUpTo(xPlatform& platform, const std::string& path, xPathEncoding encoding, std::size_t limit,
                  std::string& text);
