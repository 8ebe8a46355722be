#pragma once
// A Windows-like system for unit tests of the launcher, on any host. The
// executable is C:\Game\launcher.exe; files live under a fresh temporary
// folder (drive C: is its subfolder "c"), with path elements compared without
// regard to ASCII case and their ends read as Windows reads them ("bin.\a.dll."
// is bin\a.dll: withoutTrailingDotsAndBlanksOfElements). Paths follow the shell's
// rules (backslashes, PathCombineA, PathStripPathA). Process starts, waits and
// message boxes are recorded, and any file operation can be made to fail,
// with a Windows error code for lastSystemError().
// File operations are handed, with the mapped path, to the host system.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "os/platform.h"
#include "temp_dir.h"

namespace testsupport {

class FakePlatform : public xPlatform {
public:
    // File operations that can be made to fail.
    enum class Call { CreateFile, Write, Size, Sync, Close, Replace, Rename, Delete, MakeFolder, OpenFile, List, Lock };

    // Windows error codes the fake reports, and what lastSystemError() says.
    static constexpr uint32_t kAccessDenied = 5;       // a failOn fault unless told otherwise
    static constexpr uint32_t kSharingViolation = 32;  // a brief hold (holdBriefly)
    static constexpr uint32_t kDiskFull = 112;         // diskSpace ran out
    static constexpr uint32_t kStoppedOnLink = 681;    // a path reached through a link, refused
    // "Access is denied." and the like for the codes above, "error <code>"
    // for any other.
    static std::string errorText(uint32_t code);

    // A file operation that succeeded, in the order made.
    struct Operation {
        Call call;  // CreateFile, Replace or Rename (path: where the file went), or Delete
        std::string path;
        bool operator==(const Operation& other) const { return call == other.call && path == other.path; }
    };

    struct Start {
        std::string executable;
        std::string commandLine;
    };
    struct Box {
        std::string text;
        std::string caption;
        bool operator==(const Box& other) const { return text == other.text && caption == other.caption; }
    };
    // A progress window asked for, and the calls it was given in order:
    // "begin <total>", "file <name>", "advance <bytes>", "end".
    struct ProgressWindow {
        std::string title;
        std::string text;
        uint32_t delayMilliseconds = 0;
        std::vector<std::string> calls;
        // Whether the object is gone, and how many process starts and boxes
        // there had been when it went.
        bool destroyed = false;
        std::size_t startsBeforeDestroyed = 0;
        std::size_t boxesBeforeDestroyed = 0;
    };

    FakePlatform();

    // What the system reports about this process.
    std::string moduleFile = "C:\\Game\\launcher.exe";
    // False: GBK cannot spell the executable's path, and moduleFile is what
    // can be shown of it.
    bool moduleFileInGbk = true;
    std::string commandLineText;
    uint32_t processId = 1234;
    // The id a process start returns; 0 makes every start fail.
    uint32_t startedProcessId = 4321;

    // What the launcher did.
    std::size_t filesCreated = 0;  // by createNewFile
    std::vector<Operation> operations;
    // Called with each operation as it is recorded: a test may throw from
    // it to stop the launcher there.
    std::function<void(const Operation&)> onOperation;
    // Files made by createNewFile and not closed yet; the most at any time.
    std::size_t openWritableFiles = 0;
    std::size_t mostOpenWritableFiles = 0;
    std::vector<Start> starts;
    std::vector<std::pair<uint32_t, uint32_t>> waits;  // process id, milliseconds
    std::vector<Box> boxes;
    std::vector<ProgressWindow> progressWindows;

    // `call` fails on every path that begins with `windowsPath` (any case),
    // so that a destination's temporary files fail with it, and the system
    // reports `systemError`. Replace is matched on its target, Rename on the
    // file moved, List on the folder, Lock on the lock file (which then
    // cannot be made at all).
    void failOn(Call call, const std::string& windowsPath, uint32_t systemError = kAccessDenied);
    // Every fault set by failOn is gone.
    void clearFaults() { faults_.clear(); }
    // Writes fail once the disk has taken this many more bytes; -1: no limit.
    // A file deleted, or replaced by another, gives its bytes back.
    int64_t diskSpace = -1;
    // The next `times` replaces of this target, and renames and deletes of
    // it, fail as another program's passing hold on the file does
    // (transient): a file open without FILE_SHARE_DELETE can be neither
    // replaced, moved nor deleted.
    void holdBriefly(const std::string& windowsPath, unsigned times);
    // The file is held as a running program or a loaded library holds its
    // image, until letGo: it cannot be replaced (access denied, transient)
    // or deleted, but it can be renamed, and the hold goes with it.
    void holdAsImage(const std::string& windowsPath);
    // The file is held open with FILE_SHARE_DELETE: it cannot be replaced,
    // but it can be renamed and deleted.
    void holdSharingDelete(const std::string& windowsPath);
    void letGo(const std::string& windowsPath);
    // The longest command line a process start takes, in bytes.
    std::size_t maxCommandLine = 32767;
    // Time slept, in milliseconds: the fake does not sleep.
    uint64_t slept = 0;
    // What localTime() says.
    xLocalTime now = {2024, 5, 6, 13, 45, 7};
    // The steady clock: it moves only by what the launcher sleeps.
    uint64_t steadyClock = 1000000;

    // The fake system's files, by Windows path.
    void putFile(const std::string& windowsPath, const std::string& bytes);
    bool readFile(const std::string& windowsPath, std::string& bytes) const;
    // The file's bytes, or "(none)" when it cannot be read.
    std::string contentOf(const std::string& windowsPath) const;
    bool exists(const std::string& windowsPath) const;
    void setReadOnly(const std::string& windowsPath);
    // A symbolic link at `windowsPath` to the file or folder at
    // `targetWindowsPath` (which need not exist), as another user of the
    // machine may leave one, at any path: a file's, or a folder's on the way
    // to others (its missing parents are made). The fake then acts as
    // Windows does (xPlatform, Links): below the link-free root nothing is
    // deleted, written, locked or moved through it. False where the host
    // makes no symbolic links.
    bool plantLink(const std::string& windowsPath, const std::string& targetWindowsPath);
    // Every file under the folder, as paths relative to it with '/' between
    // elements, in the lower case the fake stores names in, sorted.
    std::vector<std::string> filesUnder(const std::string& windowsFolder) const;
    // How often the file was opened with openFile.
    unsigned opens(const std::string& windowsPath) const;
    // Where a Windows path lies on the host; empty for a path without a drive.
    std::string hostPath(const std::string& windowsPath) const;
    // The same as the host platform opens it (its ANSI path).
    std::filesystem::path hostNative(const std::string& windowsPath) const;

    bool moduleFileName(std::string& out) override;
    std::string commandLine() override { return commandLineText; }
    uint32_t currentProcessId() override { return processId; }
    xLocalTime localTime() override { return now; }
    // The error of the calling thread's most recent failure in the fake.
    xSystemError lastSystemError() override;

    bool removeFileSpec(std::string& path, xPathEncoding encoding = xPathEncoding::Ansi) override;
    bool combinePath(std::string& out, const std::string& directory, const std::string& relative,
                     xPathEncoding encoding = xPathEncoding::Ansi) override;
    std::string stripPath(const std::string& path, xPathEncoding encoding = xPathEncoding::Ansi) override;

    bool pathExists(const std::string& path, xPathEncoding encoding) override;
    bool isDirectory(const std::string& path, xPathEncoding encoding) override;
    bool isReadOnly(const std::string& path, xPathEncoding encoding) override;
    bool isPlainFile(const std::string& path, xPathEncoding encoding) override;
    bool reachedThroughLink(const std::string& path, xPathEncoding encoding) override;
    bool makeDirectories(const std::filesystem::path& native) override;
    bool deleteFile(const std::string& path, xPathEncoding encoding) override;
    bool replaceFile(const std::string& from, const std::string& to, xPathEncoding encoding,
                     bool* transient) override;
    // Error 183 (already exists) when something is at `to`.
    bool renameFile(const std::string& from, const std::string& to, xPathEncoding encoding) override;
    // Locks are held in the fake alone: a second taker of a held lock file
    // sleeps out its wait and is told it is busy. A link at the path is
    // refused, as the system refuses one.
    std::unique_ptr<xFileLock> lockFile(const std::string& path, xPathEncoding encoding, uint32_t milliseconds,
                                        bool* busy) override;
    std::vector<std::string> fileNamesEndingWith(const std::string& folder, const std::string& suffix,
                                                 xPathEncoding encoding) override;
    std::unique_ptr<xWritableFile> createNewFile(const std::string& path, xPathEncoding encoding) override;
    std::FILE* openFile(const std::string& path, const char* mode, xPathEncoding encoding) override;
    std::filesystem::path nativePath(const std::string& path, xPathEncoding encoding, bool& ok) override;

    uint32_t startProcess(const std::string& executable, const std::string& commandLine) override;
    bool commandLineFits(const std::string& commandLine) override { return commandLine.size() <= maxCommandLine; }
    void sleepMilliseconds(uint32_t milliseconds) override { slept += milliseconds; }
    uint64_t steadyMilliseconds() override { return steadyClock + slept; }
    void waitForProcessExit(uint32_t processId, uint32_t milliseconds) override;
    void showErrorBox(const std::string& text, const std::string& caption) override;
    // Records into progressWindows.
    std::unique_ptr<xApplyProgress> progressWindow(const std::string& title, const std::string& text,
                                                   uint32_t delayMilliseconds) override;

    // Whether a fault was set for `call` on this Windows path (and if so,
    // its error becomes the last one); for the files the fake hands out.
    bool fails(Call call, const std::string& windowsPath) const;
    // Takes `bytes` from the disk space; false (disk full) when the disk is full.
    bool takeDiskSpace(std::size_t bytes);
    // The file's bytes back to the disk, when its space is counted.
    void freeDiskSpaceOf(const std::string& host);
    // A host operation failed: its error becomes the last one.
    void hostFailed();
    void record(Call call, const std::string& windowsPath);

private:
    // The files live on the host system, under root_.
    xPlatform& host_ = defaultPlatform();
    TempDir root_;
    struct Fault {
        Call call;
        std::string path;  // folded Windows path
        uint32_t systemError;
    };
    std::vector<Fault> faults_;
    std::vector<std::pair<std::string, unsigned>> briefHolds_;
    // Holds that refuse a replace but not a rename, by folded Windows path:
    // whether the file can be deleted.
    std::map<std::string, bool> renamableHolds_;
    // Whether a brief hold refuses this try on the path (and counts it).
    bool heldBriefly(const std::string& windowsPath);
    // Whether the folder of `windowsPath` is reached through a link below
    // the link-free root (the refusal's error set).
    bool folderThroughLink(const std::string& windowsPath);
    // Whether a file to be deleted or moved is reached through a link,
    // itself one included (the refusal's error set): the delete would take
    // the file the link names, and Windows under Wine would move it.
    bool refusedThroughLink(const std::string& windowsPath);
    std::size_t rootElements(const std::vector<std::string>& elements) const;
    // A renamable hold goes with its file.
    void moveHold(const std::string& from, const std::string& to);
    std::set<std::string> heldLocks_;
    std::vector<std::string> opened_;  // folded Windows paths, one per openFile
};

}  // namespace testsupport
