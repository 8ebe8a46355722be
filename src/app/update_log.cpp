#include "app/update_log.h"

#include <cstdio>

#include "app/messages.h"
#include "archive/zip_failure.h"
#include "core/paths.h"
#include "core/safe_file_writer.h"
#include "core/string_utils.h"
#include "os/gbk_names.h"

// The log's words, as escapes so that no source or execution character set
// can change the bytes; each literal ends where an escape does, so that no
// text after it is read as part of a hex escape.
namespace {
namespace words {
const char kProcess[] = "\xC6\xF4\xB6\xAF\xC6\xF7\xBD\xF8\xB3\xCC ";        // "启动器进程 "
const char kApplying[] = " \xD3\xA6\xD3\xC3\xB8\xFC\xD0\xC2\xC1\xD0\xB1\xED";  // " 应用更新列表"
const char kListLoaded[] = "\xB8\xFC\xD0\xC2\xC1\xD0\xB1\xED\xD2\xD1\xD4\xD8\xC8\xEB";  // "更新列表已载入"
const char kListNotLoaded[] =
    "\xB8\xFC\xD0\xC2\xC1\xD0\xB1\xED\xD4\xD8\xC8\xEB\xCA\xA7\xB0\xDC";  // "更新列表载入失败"
const char kLeftoverRemoved[] = "\xD2\xD1\xC9\xBE\xB3\xFD\xC1\xD9\xCA\xB1\xCE\xC4\xBC\xFE ";  // "已删除临时文件 "
const char kApplied[] = "\xD2\xD1\xB8\xFC\xD0\xC2 ";                                       // "已更新 "
const char kBytes[] = " \xD7\xD6\xBD\xDA";                                                  // " 字节"
const char kPassedOver[] = "\xD2\xD1\xCC\xF8\xB9\xFD ";                                    // "已跳过 "
const char kNoPackage[] = "\xC3\xBB\xD3\xD0\xB8\xFC\xD0\xC2\xB0\xFC";                      // "没有更新包"
const char kUnusablePath[] = "\xC2\xB7\xBE\xB6\xCE\xDE\xB7\xA8\xCA\xB9\xD3\xC3";           // "路径无法使用"
const char kDeviceName[] = "\xCA\xC7\xC9\xE8\xB1\xB8\xC3\xFB\xA3\xAC\xB2\xBB\xCA\xC7\xCE\xC4\xBC\xFE";  // "是设备名，不是文件"
// "另一个启动器正在应用更新列表，等待 "
const char kLockBusy[] =
    "\xC1\xED\xD2\xBB\xB8\xF6\xC6\xF4\xB6\xAF\xC6\xF7\xD5\xFD\xD4\xDA\xD3\xA6\xD3\xC3\xB8\xFC\xD0\xC2\xC1\xD0\xB1\xED"
    "\xA3\xAC\xB5\xC8\xB4\xFD ";
// " 毫秒后仍未结束：本次未应用任何文件"
const char kLockBusyEnd[] =
    " \xBA\xC1\xC3\xEB\xBA\xF3\xC8\xD4\xCE\xB4\xBD\xE1\xCA\xF8\xA3\xBA\xB1\xBE\xB4\xCE\xCE\xB4\xD3\xA6\xD3\xC3\xC8\xCE"
    "\xBA\xCE\xCE\xC4\xBC\xFE";
// "磁盘空间不足以同时写入全部文件：改为逐个更新包、逐个文件应用"
const char kSmallerGroups[] =
    "\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3\xD2\xD4\xCD\xAC\xCA\xB1\xD0\xB4\xC8\xEB\xC8\xAB\xB2\xBF\xCE\xC4"
    "\xBC\xFE\xA3\xBA\xB8\xC4\xCE\xAA\xD6\xF0\xB8\xF6\xB8\xFC\xD0\xC2\xB0\xFC\xA1\xA2\xD6\xF0\xB8\xF6\xCE\xC4\xBC\xFE"
    "\xD3\xA6\xD3\xC3";
const char kKept[] = "\xCE\xB4\xB8\xFC\xD0\xC2 ";                                          // "未更新 "
const char kReadOnly[] = "\xCE\xC4\xBC\xFE\xD6\xBB\xB6\xC1";                               // "文件只读"
const char kInUse[] =
    "\xCE\xC4\xBC\xFE\xD5\xFD\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2\xCA\xB9\xD3\xC3";  // "文件正被其他程序使用"
const char kDiskFull[] = "\xB4\xC5\xC5\xCC\xD2\xD1\xC2\xFA";                             // "磁盘已满"
const char kSystemError[] = "\xCF\xB5\xCD\xB3\xB4\xED\xCE\xF3 ";                        // "系统错误 "
const char kPackageDeleted[] = "\xD2\xD1\xC9\xBE\xB3\xFD\xB8\xFC\xD0\xC2\xB0\xFC ";     // "已删除更新包 "
const char kPackageKept[] = "\xB1\xA3\xC1\xF4\xB8\xFC\xD0\xC2\xB0\xFC ";                // "保留更新包 "
const char kPackageNotDeleted[] = "\xCE\xDE\xB7\xA8\xC9\xBE\xB3\xFD\xB8\xFC\xD0\xC2\xB0\xFC ";  // "无法删除更新包 "
const char kNoSuchEntry[] = "\xB8\xFC\xD0\xC2\xB0\xFC\xD6\xD0\xC3\xBB\xD3\xD0\xB4\xCB\xCE\xC4\xBC\xFE";  // "更新包中没有此文件"
// "更新包中此文件的数据超出包的末尾"
const char kRangeOutsideFile[] =
    "\xB8\xFC\xD0\xC2\xB0\xFC\xD6\xD0\xB4\xCB\xCE\xC4\xBC\xFE\xB5\xC4\xCA\xFD\xBE\xDD\xB3\xAC\xB3\xF6\xB0\xFC\xB5\xC4"
    "\xC4\xA9\xCE\xB2";
// "更新包中此文件没有数据"
const char kEmptyStored[] = "\xB8\xFC\xD0\xC2\xB0\xFC\xD6\xD0\xB4\xCB\xCE\xC4\xBC\xFE\xC3\xBB\xD3\xD0\xCA\xFD\xBE\xDD";
const char kShortRead[] = "\xB6\xC1\xC8\xA1\xB8\xFC\xD0\xC2\xB0\xFC\xB3\xF6\xB4\xED";     // "读取更新包出错"
const char kCannotOpen[] = "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xB8\xFC\xD0\xC2\xB0\xFC";    // "无法打开更新包"
const char kOutOfMemory[] = "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3";                         // "内存不足"
const char kBadPackage[] = "\xB8\xFC\xD0\xC2\xB0\xFC\xCE\xDE\xD0\xA7";                  // "更新包无效"
const char kTargetIsFolder[] = "\xB8\xC3\xC2\xB7\xBE\xB6\xCA\xC7\xCE\xC4\xBC\xFE\xBC\xD0";  // "该路径是文件夹"
// "无法创建所在的文件夹"
const char kNoFolder[] = "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8\xCB\xF9\xD4\xDA\xB5\xC4\xCE\xC4\xBC\xFE\xBC\xD0";
// "无法在其旁边创建临时文件"
const char kNoTemporaryFile[] =
    "\xCE\xDE\xB7\xA8\xD4\xDA\xC6\xE4\xC5\xD4\xB1\xDF\xB4\xB4\xBD\xA8\xC1\xD9\xCA\xB1\xCE\xC4\xBC\xFE";
const char kNotReplaced[] = "\xCE\xDE\xB7\xA8\xCC\xE6\xBB\xBB\xBE\xC9\xCE\xC4\xBC\xFE";         // "无法替换旧文件"
const char kNotWritten[] = "\xD0\xB4\xC8\xEB\xD0\xC2\xCE\xC4\xBC\xFE\xB3\xF6\xB4\xED";          // "写入新文件出错"
const char kUnknown[] = "\xD4\xAD\xD2\xF2\xB2\xBB\xC3\xF7";                             // "原因不明"
const char kOthers[] = "\xC1\xED\xD3\xD0 ";                                              // "另有 "
// " 行超出记录上限，未记录"
const char kOmitted[] = " \xD0\xD0\xB3\xAC\xB3\xF6\xBC\xC7\xC2\xBC\xC9\xCF\xCF\xDE\xA3\xAC\xCE\xB4\xBC\xC7\xC2\xBC";
const char kDone[] = "\xBD\xE1\xCA\xF8\xA3\xBA\xD2\xD1\xB8\xFC\xD0\xC2 ";  // "结束：已更新 "
const char kKeptCount[] = "\xA3\xAC\xCE\xB4\xB8\xFC\xD0\xC2 ";            // "，未更新 "
const char kPassedOverCount[] = "\xA3\xAC\xCC\xF8\xB9\xFD ";              // "，跳过 "
const char kTook[] = "\xA3\xAC\xD3\xC3\xCA\xB1 ";                         // "，用时 "
const char kMilliseconds[] = " \xBA\xC1\xC3\xEB";                         // " 毫秒"
const char kItems[] = " \xB8\xF6";                                        // " 个"
const char kColon[] = "\xA3\xBA";                                         // "："
const char kOpen[] = "\xA3\xA8";                                          // "（"
const char kClose[] = "\xA3\xA9";                                         // "）"
}  // namespace words

const char kLineEnd[] = "\r\n";

std::string twoDigits(unsigned value) { return std::string(1, char('0' + value / 10 % 10)) + char('0' + value % 10); }

// The log's words for a reader failure that sets no text of its own.
const char* readerReasonText(xFailureKind what) {
    switch (what) {
        case xFailureKind::NoSuchEntry:
            return words::kNoSuchEntry;
        case xFailureKind::RangeOutsideFile:
            return words::kRangeOutsideFile;
        case xFailureKind::EmptyStored:
            return words::kEmptyStored;
        case xFailureKind::ShortRead:
            return words::kShortRead;
        case xFailureKind::CannotReopen:
            return words::kCannotOpen;
        case xFailureKind::OutOfMemory:
            return words::kOutOfMemory;
        default:
            return words::kBadPackage;
    }
}

// A reader failure in the log's words: the reader's own text, or the log's
// where it sets none.
std::string readerText(const xFailure& failure) {
    const std::string text = zipFailureText(failure);
    return text.empty() ? readerReasonText(failure.what) : text;
}

// Why the safe writer did not replace a destination, in the log's words;
// null for a failure that is not the writer's.
const char* writeFailureText(xFailureKind failure) {
    switch (failure) {
        case xFailureKind::None:
            return words::kUnknown;
        case xFailureKind::ReadOnlyTarget:
            return words::kReadOnly;
        case xFailureKind::FolderTarget:
            return words::kTargetIsFolder;
        case xFailureKind::NoFolder:
            return words::kNoFolder;
        case xFailureKind::ThroughLink:
            return messages::kDestinationReachedThroughLink;
        case xFailureKind::NoTemporaryFile:
            return words::kNoTemporaryFile;
        case xFailureKind::Replace:
            return words::kNotReplaced;
        case xFailureKind::Write:
        case xFailureKind::Size:
        case xFailureKind::Flush:
        case xFailureKind::Close:
            return words::kNotWritten;
        default:
            return nullptr;
    }
}

std::string systemErrorPart(const xSystemError& system) {
    if (system.code == 0) return std::string();
    std::string part = std::string(words::kOpen) + words::kSystemError + unsignedToText(system.code);
    if (!system.text.empty()) part += words::kColon + system.text;
    return part + words::kClose;
}

// The file's last `limit` bytes, from the first line that begins in them;
// empty for no file. False for a file that is there and cannot be read: a
// log written then would lose the older runs.
bool readLogTail(const std::string& path, std::size_t limit, xPlatform& platform, std::string& tail) {
    tail.clear();
    std::FILE* file = platform.openFile(path, "rb", xPathEncoding::Gbk);
    if (!file) return !platform.pathExists(path, xPathEncoding::Gbk);
    // A file shorter than the limit refuses the seek and is read whole.
    const bool cut = std::fseek(file, -long(limit), SEEK_END) == 0 && std::ftell(file) != 0;
    if (!cut) std::rewind(file);
    tail.resize(limit);
    tail.resize(std::fread(&tail[0], 1, limit, file));
    std::fclose(file);
    if (cut) {
        const std::string::size_type lineEnd = tail.find('\n');
        tail.erase(0, lineEnd == std::string::npos ? tail.size() : lineEnd + 1);
    }
    return true;
}

// A full disk is what the system said to the writer, whatever failure it
// came with: it is named before all but the files in use and the targets
// refused outright.
std::string keptReason(const xFailure& why) {
    switch (why.what) {
        case xFailureKind::ReadOnlyTarget:
        case xFailureKind::ThroughLink:
            return writeFailureText(why.what);
        case xFailureKind::NewFileNotMovedIn:
            return messages::newFileNotMovedIn(why.path);
        case xFailureKind::OwnProgramInUse:
            return messages::kOwnProgramNotReplaced;
        case xFailureKind::InUse:
            return words::kInUse;
        default:
            break;
    }
    if (why.system.diskFull) return words::kDiskFull;
    if (const char* written = writeFailureText(why.what)) return written;
    return readerText(why);
}
}  // namespace

std::string keptReasonText(const xFailure& why) { return keptReason(why) + systemErrorPart(why.system); }

std::string escapedLogLine(const std::string& line) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const std::size_t length = gbkWholeCharLength(line, i);
        if (length == 2) {
            out.append(line, i, 2);
            ++i;
        } else if (length == 1 && c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string boundedLogText(std::string text, std::size_t limit) {
    while (text.size() > limit) {
        const std::string::size_type lineEnd = text.find('\n', text.size() / 2);
        text.erase(0, lineEnd == std::string::npos ? text.size() : lineEnd + 1);
    }
    return text;
}

template <typename Make>
void UpdateLog::add(Make make) {
    try {
        const std::string line = escapedLogLine(make());
        if (text_.size() + line.size() + 2 > kUpdateLogRunLimit) {
            ++omitted_;
            return;
        }
        text_ += line;
        text_ += kLineEnd;
    } catch (...) {
        ++omitted_;
    }
}

UpdateLog::UpdateLog(xPlatform& platform) : platform_(platform) {
    started_ = platform_.steadyMilliseconds();
    add([this] {
        const xLocalTime now = platform_.localTime();
        return "[" + unsignedToText(now.year) + "-" + twoDigits(now.month) + "-" + twoDigits(now.day) + " " +
               twoDigits(now.hour) + ":" + twoDigits(now.minute) + ":" + twoDigits(now.second) + "] " +
               words::kProcess + unsignedToText(platform_.currentProcessId()) + words::kApplying;
    });
}

void UpdateLog::lockBusy(uint32_t milliseconds) {
    add([milliseconds] { return words::kLockBusy + unsignedToText(milliseconds) + words::kLockBusyEnd; });
}

void UpdateLog::lockIsLink(const std::string& lockPath) {
    add([&] { return messages::lockIsLink(lockPath); });
}

void UpdateLog::appliedInSmallerGroups() {
    add([] { return std::string(words::kSmallerGroups); });
}

void UpdateLog::listLoaded(bool loaded) {
    add([loaded] { return std::string(loaded ? words::kListLoaded : words::kListNotLoaded); });
}

void UpdateLog::listDamaged(std::size_t line) {
    add([line] { return messages::listDamaged(line); });
}

void UpdateLog::notRead(const std::string& dstPath) {
    ++kept_;
    add([&dstPath] { return messages::destinationNotRead(dstPath); });
}

void UpdateLog::leftoverRemoved(const std::string& path) {
    add([&path] { return words::kLeftoverRemoved + path; });
}

void UpdateLog::interruptedReplaceRestored(const std::string& dstPath, bool newFile) {
    add([&] { return messages::interruptedReplaceRestored(dstPath, newFile); });
}

void UpdateLog::setAsideRemoved(const std::string& path) {
    add([&path] { return messages::setAsideRemoved(path); });
}

void UpdateLog::passedOver(const std::string& dstPath, PreUpdateSkip why) {
    ++passedOver_;
    add([&] {
        return words::kPassedOver + dstPath + words::kColon +
               (why == PreUpdateSkip::NoPackage    ? words::kNoPackage
                : why == PreUpdateSkip::DeviceName ? words::kDeviceName
                                                   : words::kUnusablePath);
    });
}

void UpdateLog::kept(const std::string& dstPath, const xFailure& why) {
    ++kept_;
    add([&] { return words::kKept + dstPath + words::kColon + keptReasonText(why); });
}

void UpdateLog::applied(const std::string& dstPath, uint64_t size) {
    ++applied_;
    add([&] { return words::kApplied + dstPath + words::kOpen + unsignedToText(size) + words::kBytes + words::kClose; });
}

void UpdateLog::appliedInUse(const std::string& dstPath, uint64_t size, const PreUpdateInUse& how) {
    ++applied_;
    add([&] {
        return words::kApplied + dstPath + words::kOpen + unsignedToText(size) + words::kBytes + words::kClose +
               words::kColon + (how.ownProgram ? messages::kOldFileIsTheLauncher : messages::kOldFileHeldByAnother);
    });
    if (!how.setAsideLeft.empty()) add([&] { return messages::setAsideStillHeld(how.setAsideLeft); });
}

void UpdateLog::packageDone(const std::string& packagePath, PackageFate fate, const xFailure& why) {
    add([&] {
        switch (fate) {
            case PackageFate::Deleted:
                return words::kPackageDeleted + packagePath;
            case PackageFate::Kept:
                return words::kPackageKept + packagePath;
            case PackageFate::Link:
                return messages::packageIsLink(packagePath);
            case PackageFate::ThroughLink:
                return messages::packageReachedThroughLink(packagePath);
            case PackageFate::NotDeleted:
                break;
        }
        return words::kPackageNotDeleted + packagePath + systemErrorPart(why.system);
    });
}

void UpdateLog::finish() {
    const uint64_t took = platform_.steadyMilliseconds() - started_;
    // Past the run's limit: these two lines are what a reader needs most.
    try {
        if (omitted_ > 0) text_ += words::kOthers + unsignedToText(omitted_) + words::kOmitted + kLineEnd;
        text_ += words::kDone + unsignedToText(applied_) + words::kItems + words::kKeptCount +
                 unsignedToText(kept_) + words::kItems + words::kPassedOverCount + unsignedToText(passedOver_) +
                 words::kItems + words::kTook + unsignedToText(took) + words::kMilliseconds + kLineEnd;
    } catch (...) {
    }
}

bool UpdateLog::save() {
    try {
        const std::string path = exeRelativePath(kUpdateLogPath, platform_);
        std::string folder = path;
        if (path.empty() || !platform_.removeFileSpec(folder, xPathEncoding::Gbk) ||
            !platform_.isDirectory(folder, xPathEncoding::Gbk))
            return false;
        std::string old;
        if (!readLogTail(path, kUpdateLogLimit, platform_, old)) return false;
        const std::string log = boundedLogText(old + text_);
        return replaceFileSafely(path, log.data(), log.size(), xPathEncoding::Gbk, platform_);
    } catch (...) {
        return false;
    }
}
