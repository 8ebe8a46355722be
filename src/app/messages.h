#pragma once
// Every text the launcher shows, as GBK (code page 936) bytes, handed
// unchanged to the ANSI interfaces. The bytes are pinned by a test.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/failure.h"

namespace messages {

// Captions of the error boxes.
extern const char kCaptionXLibException[];     // "xLib异常"
extern const char kCaptionStdException[];      // "std 异常"
extern const char kCaptionUnknownException[];  // "未知异常"
// Text of the box for an exception that is no std::exception.
extern const char kUnknownExceptionText[];     // "??"

// The progress window of a long pre-update: its title and its text.
extern const char kProgressTitle[];  // "更新"
extern const char kProgressText[];   // "正在更新文件，请稍候……"

// The pre-update list at `listPath` cannot be loaded:
// "解析配置文件【" + listPath + "】失败！"
std::string listLoadFailed(const std::string& listPath);

// The patcher at `patcherPath` cannot be started because its command line
// is longer than the system passes:
// "启动更新程序【" + patcherPath + "】失败：命令行超过 32767 个字符，系统无法传递"
std::string patcherCommandLineTooLong(const std::string& patcherPath);

// The patcher at `patcherPath` cannot be started; the system said `code`
// and `systemText` (GBK; may be empty):
// "启动更新程序【" + patcherPath + "】失败：系统错误 " + code [+ "：" + systemText]
std::string patcherNotStarted(const std::string& patcherPath, uint32_t code, const std::string& systemText);

// The box's text for a failure that ends the launcher's run (the kinds of
// the launcher's start, failure.h): the text below that names it, with the
// failure's path and, for a patcher not started, the system's error.
// Empty for any other kind.
std::string failureText(const xFailure& failure);

// The launcher's own path `shownPath` (characters GBK cannot spell shown
// as '?'; the box shows them as Windows names them) has no spelling in GBK,
// not even a short (8.3) form, so it names no folder the launcher can use:
// "启动器所在的文件夹【" + shownPath + "】的名称含有中文（GBK）编码以外的字符，
// 且所在磁盘不提供短文件名，无法使用：请把游戏安装到名称只含中文或英文字符的文件夹"
std::string ownFolderUnusable(const std::string& shownPath);

// A path the launcher needs is longer than the system's longest path:
// "路径【" + path + "】超过 32767 个字符，系统无法使用：请把游戏安装到路径较短的文件夹"
std::string pathTooLong(const std::string& path);

// Lines and reasons of the apply log (update_log.h) for files in use.
// After "已更新 <path>（<size> 字节）：", who held the old file:
extern const char kOldFileHeldByAnother[];   // "旧文件正被其他程序使用，已改名移开"
extern const char kOldFileIsTheLauncher[];   // "旧文件是正在运行的启动器自身，已改名移开"
// The old file at `path`, set aside, could not be deleted yet:
// "旧文件 " + path + " 仍被占用，留待以后启动时删除"
std::string setAsideStillHeld(const std::string& path);
// An old file set aside by an earlier run, deleted:
// "已删除改名移开的旧文件 " + path
std::string setAsideRemoved(const std::string& path);
// A destination that a replace cut off between its two moves left missing,
// put right: "已恢复 " + path + "：上次替换中途中断，已移入新文件"
// (or "……，已放回旧文件" when its old file was moved back).
std::string interruptedReplaceRestored(const std::string& path, bool newFile);
// A package that is a link the launcher did not make, left where it is:
// "保留更新包 " + path + "：该文件是链接，未删除"
std::string packageIsLink(const std::string& path);
// A package whose path goes through a link below the install (a folder of
// it is a link), left where it is:
// "保留更新包 " + path + "：路径经过链接，未删除"
std::string packageReachedThroughLink(const std::string& path);
// Why a destination whose path goes through a link below the install kept
// its old content, unwritten:
extern const char kDestinationReachedThroughLink[];  // "路径经过链接，未写入"
// The install lock at `path` is a link the launcher did not make, and was
// not taken: "锁文件 " + path + " 是链接，拒绝使用"
std::string lockIsLink(const std::string& path);
// The list loaded, but damaged from line `line` (from 1) on: a parser
// error, a run of zero bytes or a cut-off end stopped its parse there:
// "更新列表已损坏：从第 " + line + " 行起无法读取，只应用此前列出的文件"
std::string listDamaged(std::size_t line);
// A destination that a damaged list names after the damage, so not read:
// "未更新 " + path + "：位于更新列表损坏处之后，未能读取"
std::string destinationNotRead(const std::string& path);
// Why the launcher's own executable kept its old content:
extern const char kOwnProgramNotReplaced[];  // "无法替换正在运行的启动器自身"
// Why a destination is missing after its old file went aside at `path`:
// "新文件无法移入，旧文件暂存为 " + path + "，下次启动时放回"
std::string newFileNotMovedIn(const std::string& path);

}  // namespace messages
