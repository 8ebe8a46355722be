/*
 * Emulates a Windows file system for tests on top of real files in a temporary folder. A Windows
 * path is trimmed, resolved and folded by fileOf, mapped by hostPath to a file under root_, and
 * then handed to the host platform. The operations that change files first consult the holds,
 * faults and link checks, and record what they did after the host has succeeded. A refusal leaves
 * its code in a per-thread variable that lastSystemError reads. The writable files, locks and
 * progress windows handed out keep references into the platform, so they must be destroyed before
 * it.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/string_utils.h"
#include "os/gbk_names.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Windows refuses longer paths in the shell path functions; the platform
// joins GBK paths up to the system's longest path.
constexpr std::size_t kMaxPath = 260;
constexpr std::size_t kLongestPath = 32767;


// Names as the fake stores and compares them.
std::string folded(const std::string& path) { return foldGbkName(path); }

// The elements of a path split at backslashes and slashes; the second byte
// of a double-byte character is never a separator.
std::vector<std::string> elementsOf(const std::string& path) {
    // Starts with one empty element, so the result has at least one even for an empty path;
    // reachedThroughLink subtracts 1 from the size and relies on that. "c:\a\" gives "c:", "a" and
    // "".
    std::vector<std::string> elements(1);
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t length = gbkCharLength(path, i);
        if (length == 1 && (path[i] == '\\' || path[i] == '/'))
            elements.emplace_back();
        else
            elements.back().append(path, i, length);
        // Steps over a whole character, so a trail byte equal to a backslash is copied with its
        // lead byte and does not split the name.
        i += length;
    }
    return elements;
}

bool hasDrive(const std::string& path) {
    // The cast matters: isalpha is undefined for a negative char, and GBK bytes are negative where
    // char is signed.
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// "." and ".." resolved, as PathCombineA leaves a path.
std::string canonical(const std::string& path) {
    const std::vector<std::string> elements = elementsOf(path);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::string& element = elements[i];
        if (element == ".") continue;
        if (element == "..") {
            // The first element is not popped, so a path cannot climb above its drive: "C:\..\a"
            // becomes "C:\a".
            if (kept.size() > 1) kept.pop_back();
            continue;
        }
        // Drops the empty elements that doubled separators leave, but keeps a first one (a rooted
        // path) and a last one (a trailing backslash): "C:\a\\b\" becomes "C:\a\b\".
        if (element.empty() && i > 0 && i + 1 < elements.size()) continue;
        kept.push_back(element);
    }
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? "\\" : "") + kept[i];
    // A bare drive gets its backslash back: "C:\a\.." leaves just "C:", which becomes "C:\".
    if (kept.size() == 1 && hasDrive(out)) out += '\\';
    return out;
}

// The file a path names, as the fake stores it: the ends of its elements as
// Windows reads them ("bin.\a.dll." is bin\a.dll), "." and ".." resolved,
// letters folded.
std::string fileOf(const std::string& path) {
    return folded(canonical(withoutTrailingDotsAndBlanksOfElements(path)));
}

// The fake's GetLastError: one per thread, set only by a failure. A plain
// code: mingw's thread-local storage may be freed before the destructor of a
// thread-local object runs at thread exit.
thread_local uint32_t lastErrorCode = 0;

// The code belongs to the thread and not to a platform object, so a const method such as fails can
// set it, and two platforms used on one thread share it.
void setLastError(uint32_t code) { lastErrorCode = code; }

// A host file with the fake's faults and disk space in front of it.
class FakeWritableFile : public xWritableFile {
public:
    FakeWritableFile(FakePlatform& platform, std::string windowsPath, std::unique_ptr<xWritableFile> file)
        : platform_(platform), path_(std::move(windowsPath)), file_(std::move(file)) {
        // The increment happens inside the max, so the peak counts this file too: with 2 open and
        // a peak of 2, a third file makes both 3.
        platform_.mostOpenWritableFiles = std::max(platform_.mostOpenWritableFiles, ++platform_.openWritableFiles);
    }
    // A file dropped without close still leaves the open count; after a close this call changes
    // nothing.
    ~FakeWritableFile() override { closed(); }

    bool write(const void* data, std::size_t size) override {
        // The fault is asked first, so a write it refuses takes no disk space. When space runs
        // short the host file gets none of the bytes, not a part of them.
        if (platform_.fails(FakePlatform::Call::Write, path_) || !platform_.takeDiskSpace(size)) return false;
        if (file_->write(data, size)) return true;
        platform_.hostFailed();
        return false;
    }
    int64_t size() override { return platform_.fails(FakePlatform::Call::Size, path_) ? -1 : file_->size(); }
    // Nothing is pushed to the host's disk: no test reads it from there after
    // a crash, and the flush would only slow every test down.
    bool sync() override { return !platform_.fails(FakePlatform::Call::Sync, path_); }
    // The file is counted closed and the host file is really closed before the fault is asked, so
    // a close made to fail leaves no host file open. A second close returns false because wasOpen
    // is false by then.
    bool close() override {
        const bool wasOpen = closed();
        return file_->close() && wasOpen && !platform_.fails(FakePlatform::Call::Close, path_);
    }

private:
    // Counts the file closed once; whether it was open.
    bool closed() {
        if (!open_) return false;
        open_ = false;
        --platform_.openWritableFiles;
        return true;
    }

    FakePlatform& platform_;
    std::string path_;
    std::unique_ptr<xWritableFile> file_;
    bool open_ = true;
};

// Writes the calls it receives into its entry of progressWindows, which stays readable after this
// object is gone.
class ProgressRecorder : public xApplyProgress {
public:
    ProgressRecorder(FakePlatform& platform, std::size_t index) : platform_(platform), index_(index) {}
    ~ProgressRecorder() override {
        // The sizes taken here let a test check order: startsBeforeDestroyed of 0 means the window
        // went away before the first process start was recorded.
        FakePlatform::ProgressWindow& window = record();
        window.destroyed = true;
        window.startsBeforeDestroyed = platform_.starts.size();
        window.boxesBeforeDestroyed = platform_.boxes.size();
    }
    void begin(uint64_t totalBytes) override { add("begin " + std::to_string(totalBytes)); }
    void file(const std::string& gbkName) override { add("file " + gbkName); }
    void advance(uint64_t bytes) override { add("advance " + std::to_string(bytes)); }
    void end() override { add("end"); }

private:
    // By index: the platform's list grows with every window asked for.
    FakePlatform::ProgressWindow& record() { return platform_.progressWindows[index_]; }
    void add(const std::string& call) { record().calls.push_back(call); }

    FakePlatform& platform_;
    std::size_t index_;
};

}  // namespace

// The folder is made in lower case because hostPath folds names: C:\Game has to land on exactly
// this folder, also on a host that tells case apart.
FakePlatform::FakePlatform() { fs::create_directories(root_.path() / "c" / "game"); }

std::string FakePlatform::errorText(uint32_t code) {
    switch (code) {
        case kAccessDenied:
            return "Access is denied.";
        case kSharingViolation:
            return "The process cannot access the file because it is being used by another process.";
        case kDiskFull:
            return "There is not enough space on the disk.";
        case kStoppedOnLink:
            return "The create operation stopped after reaching a symbolic link.";
        default:
            return "error " + std::to_string(code);
    }
}

// A success does not reset the code, and neither does reading it, so the answer means something
// just after a failure. With no failure yet on this thread the error is returned as constructed.
// Only a sharing violation counts as transient here; replaceFile reports the longer holds as
// transient through its own out parameter.
xSystemError FakePlatform::lastSystemError() {
    xSystemError error;
    error.code = lastErrorCode;
    if (error.code != 0) {
        error.diskFull = error.code == kDiskFull;
        error.link = error.code == kStoppedOnLink;
        error.transient = error.code == kSharingViolation;
        error.text = errorText(error.code);
    }
    return error;
}

void FakePlatform::hostFailed() {
    // A host failure, reported as Windows would report most of them.
    setLastError(kAccessDenied);
}

void FakePlatform::record(Call call, const std::string& windowsPath) {
    // Listed before the callback runs, so a callback that throws leaves the operation in the list.
    // The callback gets a reference into this vector, valid until another operation is recorded.
    operations.push_back({call, windowsPath});
    if (onOperation) onOperation(operations.back());
}

void FakePlatform::failOn(Call call, const std::string& windowsPath, uint32_t systemError) {
    faults_.push_back({call, folded(canonical(windowsPath)), systemError});
}

// Matches by text prefix, not by element: a fault on "C:\Game\a.dll" also hits
// "c:\game\a.dll.tmp". The first matching fault in the order set gives the error code. A fault is
// not used up by a hit; it stays until clearFaults.
bool FakePlatform::fails(Call call, const std::string& windowsPath) const {
    const std::string path = folded(canonical(windowsPath));
    for (const Fault& fault : faults_) {
        if (fault.call != call || path.compare(0, fault.path.size(), fault.path) != 0) continue;
        setLastError(fault.systemError);
        return true;
    }
    return false;
}

void FakePlatform::freeDiskSpaceOf(const std::string& host) {
    std::error_code error;
    // symlink_status does not follow links, so removing a link does not credit the size of the
    // file it points to. With no limit set (-1) there is nothing to count.
    if (diskSpace < 0 || host.empty() || !fs::is_regular_file(fs::symlink_status(host, error))) return;
    const uintmax_t size = fs::file_size(host, error);
    if (!error) diskSpace += int64_t(size);
}

bool FakePlatform::takeDiskSpace(std::size_t bytes) {
    if (diskSpace < 0) return true;
    // The cast is sound because negative values returned above. A write too big for the space
    // empties it: with 10 bytes left, a write of 12 fails and so does a following write of 1,
    // while a write of 0 bytes still succeeds.
    if (uint64_t(diskSpace) < bytes) {
        diskSpace = 0;
        setLastError(kDiskFull);
        return false;
    }
    diskSpace -= int64_t(bytes);
    return true;
}

// The host path's bytes are put together as they are, and read by the host
// platform as ANSI paths: file names in GBK stay the same names whichever
// way the fake reaches them.
std::string FakePlatform::hostPath(const std::string& windowsPath) const {
    // An empty result stands for "no such place"; callers test for it and fail rather than touch a
    // path relative to the test's working directory.
    if (!hasDrive(windowsPath)) return std::string();
    std::string host = root_.path().string();
    // "C:\Game\Bin\A.dll" is folded to "c:\game\bin\a.dll" and comes out as c/game/bin/a.dll under
    // the root.
    for (const std::string& element : elementsOf(fileOf(windowsPath))) {
        // A trailing backslash leaves an empty last element; skipping it makes "C:\Game\" and
        // "C:\Game" the same host folder.
        if (element.empty()) continue;
        host += char(fs::path::preferred_separator);
        host += hasDrive(element) ? element.substr(0, 1) : element;
    }
    return host;
}

// Returns an empty path both when the Windows path has no drive and when the host platform cannot
// convert the bytes.
fs::path FakePlatform::hostNative(const std::string& windowsPath) const {
    const std::string host = hostPath(windowsPath);
    bool ok = false;
    const fs::path native = host.empty() ? fs::path() : host_.nativePath(host, xPathEncoding::Ansi, ok);
    return ok ? native : fs::path();
}

// Writes straight to the host, past faults, holds, disk space and the operation list, so a test
// can set up files without disturbing what it measures. An existing file is overwritten.
void FakePlatform::putFile(const std::string& windowsPath, const std::string& bytes) {
    const fs::path host = hostNative(windowsPath);
    fs::create_directories(host.parent_path());
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// On false, `bytes` is left as it was. An empty file is a success with no bytes, so contentOf can
// tell it from a missing one. The read is not counted by opens.
bool FakePlatform::readFile(const std::string& windowsPath, std::string& bytes) const {
    const fs::path host = hostNative(windowsPath);
    std::error_code error;
    if (!fs::is_regular_file(host, error)) return false;
    std::ifstream in(host, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::string FakePlatform::contentOf(const std::string& windowsPath) const {
    std::string bytes;
    return readFile(windowsPath, bytes) ? bytes : "(none)";
}

bool FakePlatform::exists(const std::string& windowsPath) const {
    const fs::path host = hostNative(windowsPath);
    std::error_code error;
    // fs::exists follows links, so a link whose target is missing counts as not there.
    return !host.empty() && fs::exists(host, error);
}

void FakePlatform::setReadOnly(const std::string& windowsPath) {
    fs::permissions(hostNative(windowsPath), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// The link holds the target's host path. The answer is that of create_symlink, which overwrites
// any error from making the parents; it is false as well when something already stands at the
// path.
bool FakePlatform::plantLink(const std::string& windowsPath, const std::string& targetWindowsPath) {
    const fs::path host = hostNative(windowsPath);
    std::error_code error;
    fs::create_directories(host.parent_path(), error);
    fs::create_symlink(hostNative(targetWindowsPath), host, error);
    return !error;
}

std::vector<std::string> FakePlatform::filesUnder(const std::string& windowsFolder) const {
    std::vector<std::string> files;
    const fs::path folder = hostNative(windowsFolder);
    std::error_code error;
    // A missing folder sets the error at once and gives an empty list. The iterator does not
    // descend into linked folders, so files behind a planted folder link are not listed.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) files.push_back(it->path().lexically_relative(folder).generic_string());
    // Directory order is unspecified; sorting lets tests compare the list with a fixed one.
    std::sort(files.begin(), files.end());
    return files;
}

bool FakePlatform::moduleFileName(std::string& out) {
    // Set even when the result is false: the caller then still has a path to show.
    out = moduleFile;
    return moduleFileInGbk;
}

// "C:\Game\a.dll" becomes "C:\Game", then "C:\", and the next call returns false with the path
// unchanged, which ends a walk upwards. A bare name becomes empty and counts as a change.
bool FakePlatform::removeFileSpec(std::string& path, xPathEncoding) {
    const std::string::size_type slash = gbkFindLastOf(path, "\\");
    if (slash == std::string::npos) {
        if (path.empty()) return false;
        path.clear();
        return true;
    }
    // A drive root keeps its backslash.
    const std::string::size_type end = (slash == 2 && hasDrive(path)) ? 3 : slash;
    if (end == path.size()) return false;
    path.erase(end);
    return true;
}

bool FakePlatform::combinePath(std::string& out, const std::string& directory, const std::string& relative,
                               xPathEncoding encoding) {
    // Built aside, so `out` keeps its value on failure and may be the same string as `directory`.
    // With the directory "C:\Game", "D:\x" stands alone, "\x" takes just the drive and gives
    // "C:\x", and "..\x" gives "C:\x" once resolved.
    std::string combined;
    if (hasDrive(relative) || relative.compare(0, 2, "\\\\") == 0)
        combined = relative;
    else if (!relative.empty() && relative[0] == '\\')
        combined = directory.substr(0, 2) + relative;
    else if (relative.empty())
        combined = directory;
    else
        combined = directory + (directory.empty() || gbkEndsWithSeparator(directory) ? "" : "\\") + relative;
    combined = canonical(combined);
    // The limit includes the terminating null, as in Windows, so the longest result in the ANSI
    // encoding is 259 bytes. The length is measured after "." and ".." are resolved.
    if (combined.size() >= (encoding == xPathEncoding::Gbk ? kLongestPath : kMaxPath)) return false;
    out = combined;
    return true;
}

std::string FakePlatform::stripPath(const std::string& path, xPathEncoding) {
    // A path that ends in a backslash keeps it on its last element.
    const std::string::size_type slash = gbkFindLastOf(path, "\\");
    if (slash == std::string::npos || path.size() == 1) return path;
    if (slash + 1 < path.size()) return path.substr(slash + 1);
    // For "C:\Game\" the search is repeated without the last backslash and the result is "Game\".
    // "C:\" has no earlier backslash and comes back whole.
    const std::string::size_type before = gbkFindLastOf(path.substr(0, slash), "\\");
    return before == std::string::npos ? path : path.substr(before + 1);
}

bool FakePlatform::pathExists(const std::string& path, xPathEncoding) { return exists(path); }

bool FakePlatform::isDirectory(const std::string& path, xPathEncoding) {
    const fs::path host = hostNative(path);
    std::error_code error;
    return !host.empty() && fs::is_directory(host, error);
}

bool FakePlatform::isReadOnly(const std::string& path, xPathEncoding) {
    // The host path is passed on as ANSI whatever encoding the caller named, because hostPath
    // copies the bytes unconverted. The other calls to the host do the same.
    const std::string host = hostPath(path);
    return !host.empty() && host_.isReadOnly(host, xPathEncoding::Ansi);
}

bool FakePlatform::isPlainFile(const std::string& path, xPathEncoding) {
    const std::string host = hostPath(path);
    return !host.empty() && host_.isPlainFile(host, xPathEncoding::Ansi);
}

// How many leading elements of `elements` are the link-free root's; 0 when
// they are not below it.
std::size_t FakePlatform::rootElements(const std::vector<std::string>& elements) const {
    if (linkFreeRoot().empty()) return 0;
    const std::vector<std::string> root = elementsOf(fileOf(linkFreeRoot()));
    // The size must be strictly smaller, so the root itself yields 0. Comparing whole elements
    // keeps "C:\Game2" from counting as below "C:\Game". For the root "C:\Game" and the path
    // "C:\Game\bin\a.dll" the result is 2.
    return root.size() < elements.size() && std::equal(root.begin(), root.end(), elements.begin()) ? root.size()
                                                                                                   : 0;
}

bool FakePlatform::reachedThroughLink(const std::string& path, xPathEncoding) {
    const std::vector<std::string> elements = elementsOf(fileOf(path));
    // Below the root every element after it is looked at; elsewhere the last.
    const std::size_t below = rootElements(elements);
    // The root itself, and what is above it, are the player's.
    if (!linkFreeRoot().empty() && elements == elementsOf(fileOf(linkFreeRoot()))) return false;
    // With the root "C:\Game", the path "C:\Game\bin\a.dll" has first = 2, so "bin" and "a.dll"
    // are looked at. For a path outside the root first is the last index.
    const std::size_t first = below ? below : elements.size() - 1;
    std::string reached;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        reached += (i ? "\\" : "") + elements[i];
        if (i < first) continue;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(hostNative(reached), error);
        if (fs::is_symlink(status)) return true;
        // Nothing can lie below a missing element, so the walk ends. The link test comes first
        // because a link with a missing target must still be reported as a link.
        if (!fs::exists(status)) return false;
    }
    return false;
}

bool FakePlatform::folderThroughLink(const std::string& windowsPath) {
    std::string folder = windowsPath;
    const std::vector<std::string> elements = elementsOf(fileOf(windowsPath));
    const std::size_t below = rootElements(elements);
    // A file directly in the root has no folder below the root to examine: "C:\Game\a.dll" has 3
    // elements and below is 2. The file's own element is cut off before the check, so a link
    // standing at the file itself does not count here.
    if (below == 0 || below + 1 >= elements.size() || !removeFileSpec(folder) ||
        !reachedThroughLink(folder, xPathEncoding::Gbk))
        return false;
    setLastError(kStoppedOnLink);
    return true;
}

bool FakePlatform::refusedThroughLink(const std::string& windowsPath) {
    if (!reachedThroughLink(windowsPath, xPathEncoding::Gbk)) return false;
    setLastError(kStoppedOnLink);
    return true;
}

// The argument is already a host path, so fails, which takes Windows paths, cannot be used; each
// fault's path is mapped to the host instead and compared as a prefix.
bool FakePlatform::makeDirectories(const std::filesystem::path& native) {
    for (const Fault& fault : faults_) {
        const std::string host = hostPath(fault.path);
        if (fault.call == Call::MakeFolder && native.string().compare(0, host.size(), host) == 0) return false;
    }
    return host_.makeDirectories(native);
}

bool FakePlatform::deleteFile(const std::string& path, xPathEncoding) {
    // The brief hold is asked first, so this try uses up one of its refusals even when a fault or
    // a link would refuse it too.
    if (heldBriefly(path) || fails(Call::Delete, path) || refusedThroughLink(path)) return false;
    const auto hold = renamableHolds_.find(fileOf(path));
    // A false value marks an image hold, which forbids deletion; a file held with delete sharing
    // passes.
    if (hold != renamableHolds_.end() && !hold->second) {
        setLastError(kAccessDenied);
        return false;
    }
    const std::string host = hostPath(path);
    // The size can be read only while the file exists, so its bytes are credited before the delete
    // and the old value is put back if the host refuses.
    const int64_t before = diskSpace;
    freeDiskSpaceOf(host);
    if (host.empty() || !host_.deleteFile(host, xPathEncoding::Ansi)) {
        diskSpace = before;
        hostFailed();
        return false;
    }
    // The hold ends with the file; otherwise a new file made under the same name would be held as
    // well.
    if (hold != renamableHolds_.end()) renamableHolds_.erase(hold);
    record(Call::Delete, path);
    return true;
}

void FakePlatform::holdBriefly(const std::string& windowsPath, unsigned times) {
    // Entries for the same path add up: holds of 1 and 2 refuse three tries, as heldBriefly skips
    // an entry once it has reached 0.
    briefHolds_.emplace_back(fileOf(windowsPath), times);
}

void FakePlatform::holdAsImage(const std::string& windowsPath) {
    // Image and delete-sharing holds share this map, so a later hold on the same path replaces the
    // earlier one.
    renamableHolds_[fileOf(windowsPath)] = false;
}

void FakePlatform::holdSharingDelete(const std::string& windowsPath) {
    renamableHolds_[fileOf(windowsPath)] = true;
}

void FakePlatform::letGo(const std::string& windowsPath) { renamableHolds_.erase(fileOf(windowsPath)); }

void FakePlatform::moveHold(const std::string& from, const std::string& to) {
    const auto hold = renamableHolds_.find(fileOf(from));
    if (hold == renamableHolds_.end()) return;
    // Copied out first, because erasing the entry invalidates the iterator.
    const bool deletable = hold->second;
    renamableHolds_.erase(hold);
    renamableHolds_[fileOf(to)] = deletable;
}

bool FakePlatform::heldBriefly(const std::string& windowsPath) {
    for (auto& [path, times] : briefHolds_) {
        if (path != fileOf(windowsPath) || times == 0) continue;
        // Counted down just when it refuses: a hold of 1 fails the first try and lets the second
        // through.
        --times;
        setLastError(kSharingViolation);
        return true;
    }
    return false;
}

bool FakePlatform::replaceFile(const std::string& from, const std::string& to, xPathEncoding, bool* transient) {
    // Cleared up front, so a refusal by a fault or a link reads as lasting. The two hold checks
    // set it to true, and the host's replace may set it itself.
    if (transient) *transient = false;
    if (heldBriefly(to)) {
        if (transient) *transient = true;
        return false;
    }
    // Either kind of hold refuses the replace, whether or not it permits deletion.
    if (renamableHolds_.count(fileOf(to))) {
        if (transient) *transient = true;
        setLastError(kAccessDenied);
        return false;
    }
    // The source is refused if it is itself a link, but for the target only its folder is checked,
    // since a replace acts on the target's name and does not write through it.
    if (fails(Call::Replace, to) || refusedThroughLink(from) || folderThroughLink(to)) return false;
    const std::string hostFrom = hostPath(from), hostTo = hostPath(to);
    const int64_t before = diskSpace;
    // The target's bytes come back, while the source was already charged when written: with 5
    // bytes free, replacing a 10-byte target leaves 15.
    freeDiskSpaceOf(hostTo);
    if (hostFrom.empty() || hostTo.empty() || !host_.replaceFile(hostFrom, hostTo, xPathEncoding::Ansi, transient)) {
        diskSpace = before;
        hostFailed();
        return false;
    }
    // The hold moves before the operation is recorded, so an onOperation callback sees the final
    // state.
    moveHold(from, to);
    record(Call::Replace, to);
    return true;
}

bool FakePlatform::renameFile(const std::string& from, const std::string& to, xPathEncoding) {
    if (heldBriefly(from) || fails(Call::Rename, from) || refusedThroughLink(from) || folderThroughLink(to))
        return false;
    const std::string hostFrom = hostPath(from), hostTo = hostPath(to);
    // Checked here so that the refusal and its code do not depend on how the host treats an
    // existing target. Holds, faults and links are asked earlier, so their codes win over 183.
    if (exists(to)) {
        setLastError(183);  // ERROR_ALREADY_EXISTS
        return false;
    }
    if (hostFrom.empty() || hostTo.empty() || !host_.renameFile(hostFrom, hostTo, xPathEncoding::Ansi)) {
        hostFailed();
        return false;
    }
    moveHold(from, to);
    record(Call::Rename, to);
    return true;
}

std::vector<std::string> FakePlatform::fileNamesEndingWith(const std::string& folder, const std::string& suffix,
                                                           xPathEncoding) {
    const std::string host = hostPath(folder);
    // A refused listing looks like an empty folder to the caller; the difference is the error code
    // set by the fault.
    if (host.empty() || fails(Call::List, folder)) return std::vector<std::string>();
    // Names are stored folded, and so is the suffix asked for: the host
    // compares them as Windows would.
    return host_.fileNamesEndingWith(host, folded(suffix), xPathEncoding::Ansi);
}

std::unique_ptr<xWritableFile> FakePlatform::createNewFile(const std::string& path, xPathEncoding) {
    const std::string host = hostPath(path);
    if (host.empty() || fails(Call::CreateFile, path) || folderThroughLink(path)) return nullptr;
    std::unique_ptr<xWritableFile> file = host_.createNewFile(host, xPathEncoding::Ansi);
    if (!file) {
        hostFailed();
        return nullptr;
    }
    ++filesCreated;
    // Recorded before the wrapper exists: if onOperation throws here, the host file is released by
    // unwinding and openWritableFiles has not been raised.
    record(Call::CreateFile, path);
    return std::make_unique<FakeWritableFile>(*this, path, std::move(file));
}

namespace {
// Holding this object is holding the lock: its destructor removes the key from the platform's set,
// after which the path can be locked again.
class FakeLock : public xFileLock {
public:
    FakeLock(std::set<std::string>& held, std::string path) : held_(held), path_(std::move(path)) {}
    ~FakeLock() override { held_.erase(path_); }

private:
    std::set<std::string>& held_;
    std::string path_;
};
}  // namespace

std::unique_ptr<xFileLock> FakePlatform::lockFile(const std::string& path, xPathEncoding, uint32_t milliseconds,
                                                  bool* busy) {
    if (busy) *busy = false;
    if (hostPath(path).empty() || fails(Call::Lock, path) || folderThroughLink(path)) return nullptr;
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(hostNative(path), error))) {
        // A link at the lock file itself gives access denied, while a link on the way to it gives
        // the code for a stopped link.
        setLastError(kAccessDenied);
        return nullptr;
    }
    // The folded key makes "C:\Game\A.lock" and "c:\game\a.lock" one lock. No file is made on the
    // host.
    const std::string key = fileOf(path);
    if (heldLocks_.count(key)) {
        // The wait is added to the slept time at once, which also moves steadyMilliseconds: a
        // refused wait of 500 puts the clock 500 ahead, so a caller's deadline can pass without
        // real waiting.
        slept += milliseconds;
        if (busy) *busy = true;
        return nullptr;
    }
    heldLocks_.insert(key);
    return std::make_unique<FakeLock>(heldLocks_, key);
}

unsigned FakePlatform::opens(const std::string& windowsPath) const {
    return unsigned(std::count(opened_.begin(), opened_.end(), fileOf(windowsPath)));
}

std::FILE* FakePlatform::openFile(const std::string& path, const char* mode, xPathEncoding) {
    // Noted before any check, so opens counts failed tries too.
    opened_.push_back(fileOf(path));
    const std::string host = hostPath(path);
    if (host.empty() || fails(Call::OpenFile, path)) return nullptr;
    // Written, truncated or made: never through a link.
    if (mode[0] != 'r' && (folderThroughLink(path) || (!std::strchr(mode, 'x') && reachedThroughLink(path, xPathEncoding::Gbk)))) {
        // "wb" is refused if the file or a folder below the root is a link. With "x" in the mode
        // only the folder is checked, since an exclusive create fails where a file already stands.
        setLastError(kStoppedOnLink);
        return nullptr;
    }
    return host_.openFile(host, mode, xPathEncoding::Ansi);
}

std::filesystem::path FakePlatform::nativePath(const std::string& path, xPathEncoding, bool& ok) {
    const fs::path host = hostNative(path);
    ok = !host.empty();
    return host;
}

uint32_t FakePlatform::startProcess(const std::string& executable, const std::string& commandLine) {
    // Listed even when the start is about to fail, so a test can see what was attempted.
    starts.push_back({executable, commandLine});
    if (startedProcessId == 0) setLastError(2);  // ERROR_FILE_NOT_FOUND
    return startedProcessId;
}

// Returns at once and does not move the steady clock; just the request is kept.
void FakePlatform::waitForProcessExit(uint32_t id, uint32_t milliseconds) { waits.emplace_back(id, milliseconds); }

void FakePlatform::showErrorBox(const std::string& text, const std::string& caption) {
    boxes.push_back({text, caption});
}

std::unique_ptr<xApplyProgress> FakePlatform::progressWindow(const std::string& title, const std::string& text,
                                                             uint32_t delayMilliseconds) {
    ProgressWindow window;
    window.title = title;
    window.text = text;
    window.delayMilliseconds = delayMilliseconds;
    progressWindows.push_back(window);
    // The recorder gets the index of the entry just added. That stays right when more windows are
    // asked for, as long as the list is not shortened while a recorder lives.
    return std::make_unique<ProgressRecorder>(*this, progressWindows.size() - 1);
}

}  // namespace testsupport
