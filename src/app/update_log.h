#pragma once
// The apply log for support, "bin\preUpd.log" beside the list: each re-run
// that applies the list appends its lines, in GBK (code page 936) like the
// launcher's other texts and ended by CR LF. Paths are the list's bytes as
// given. A run's lines:
//
//   [2024-05-06 13:45:07] 启动器进程 1234 应用更新列表
//   已删除临时文件 <path>                a leftover of an earlier log write
//   已删除改名移开的旧文件 <path>        the launcher's old image, or the log's
//   更新列表已载入                      (or 更新列表载入失败)
//   更新列表已损坏：从第 <n> 行起无法读取，只应用此前列出的文件
//                                       (in place of 更新列表已载入)
//   未更新 <path>：位于更新列表损坏处之后，未能读取
//                                       each destination the damaged part names
//   已恢复 <path>：上次替换中途中断，已移入新文件   (or 已放回旧文件)
//   已删除临时文件 <path>                a leftover beside a destination
//   已删除改名移开的旧文件 <path>        set aside by an earlier run
//   磁盘空间不足以同时写入全部文件：改为逐个更新包、逐个文件应用
//   已更新 <path>（<size> 字节）
//   已更新 <path>（<size> 字节）：旧文件正被其他程序使用，已改名移开
//                                       (or 旧文件是正在运行的启动器自身，……)
//   旧文件 <path> 仍被占用，留待以后启动时删除
//   已跳过 <path>：没有更新包            (or 路径无法使用)
//   未更新 <path>：<reason>[（系统错误 <code>：<system's text>）]
//   已删除更新包 <path>                  (or 保留更新包, 无法删除更新包)
//   结束：已更新 <n> 个，未更新 <n> 个，跳过 <n> 个，用时 <ms> 毫秒
//
// A run that found another launcher applying the list writes, after its
// first line:
//   另一个启动器正在应用更新列表，等待 <ms> 毫秒后仍未结束：本次未应用任何文件
//
// Each line is one event: in every field, a control character and a byte
// that is no GBK character stand as \x and two hex digits (a list's
// "&#13;&#10;" cannot start a line of its own).
//
// The reason is 文件只读, 文件正被其他程序使用 (held by a program that
// allows no renaming either), 无法替换正在运行的启动器自身, 磁盘已满,
// 新文件无法移入，旧文件暂存为 <path>，下次启动时放回 (the destination is
// missing until the next start), the package reader's own text (the log's
// words for a refusal that sets none, such as 更新包中没有此文件), why the
// safe writer did not replace it (该路径是文件夹, 无法创建所在的文件夹,
// 路径经过链接，未写入, 无法在其旁边创建临时文件, 无法替换旧文件,
// 写入新文件出错), or 原因不明. The texts for files in use are in
// messages.h.
//
// Logging never stops or fails a run: no call here throws, a line that
// cannot be made is counted as left out, and a log that cannot be written
// is left as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/pre_update.h"
#include "core/file_names.h"

// The log is kUpdateLogPath (core/file_names.h), relative to the
// executable's folder.
// The longest the log file grows: past it, its older half is dropped.
constexpr std::size_t kUpdateLogLimit = 256 * 1024;
// The most one run writes: a list of any length keeps its beginning and
// end (the first lines and the closing line), and never pushes the lines of
// the run before it out of the log.
constexpr std::size_t kUpdateLogRunLimit = kUpdateLogLimit / 2;

class UpdateLog : public PreUpdateReport {
public:
    // Notes the local time and this process's id; the run's time counts
    // from here.
    explicit UpdateLog(xPlatform& platform = defaultPlatform());

    void listLoaded(bool loaded) override;
    void listDamaged(std::size_t line) override;
    void notRead(const std::string& dstPath) override;
    void leftoverRemoved(const std::string& path) override;
    void interruptedReplaceRestored(const std::string& dstPath, bool newFile) override;
    void setAsideRemoved(const std::string& path) override;
    void passedOver(const std::string& dstPath, PreUpdateSkip why) override;
    void kept(const std::string& dstPath, const xFailure& why) override;
    void applied(const std::string& dstPath, uint64_t size) override;
    void appliedInUse(const std::string& dstPath, uint64_t size, const PreUpdateInUse& how) override;
    void appliedInSmallerGroups() override;
    void packageDone(const std::string& packagePath, PackageFate fate, const xFailure& why) override;

    // This run waited `milliseconds` for another launcher that applies the
    // list and applied nothing.
    void lockBusy(uint32_t milliseconds);
    // The install lock at `lockPath` is a link, and was not taken.
    void lockIsLink(const std::string& lockPath);
    // The closing line: the counts and the time since construction.
    void finish();
    // The run's lines so far.
    const std::string& text() const { return text_; }
    // Appends the run's lines to the log file through the safe writer: the
    // file's last kUpdateLogLimit bytes are read, the lines appended, the
    // whole cut by boundedLogText and written in place of the file in one
    // step. Nothing is written when the log's folder is missing (the log
    // makes no folder). False when the log was not written.
    bool save();

private:
    // Appends the line that `make` gives, unless the run's limit is reached.
    template <typename Make>
    void add(Make make);

    xPlatform& platform_;
    uint64_t started_ = 0;
    std::string text_;
    std::size_t omitted_ = 0;
    std::size_t applied_ = 0, kept_ = 0, passedOver_ = 0;
};

// The text of a log with `text` in it: while it is longer than `limit`, its
// older half is dropped, cut after the first line end at or past the
// middle (all of it when there is none).
std::string boundedLogText(std::string text, std::size_t limit = kUpdateLogLimit);

// `line` as one line of the log: control characters and bytes that are no
// GBK character written as \xHH, every GBK character as it is.
std::string escapedLogLine(const std::string& line);

// Why a destination kept its old content, as a log line tells it: the log's
// one rendering of a kept destination's failure, with the system's error
// after it where the system said one.
std::string keptReasonText(const xFailure& why);
