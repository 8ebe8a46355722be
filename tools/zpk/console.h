#pragma once
// What the tool writes for a person: GBK texts shown through the console
// conversion, failure lines prefixed with "zpk: ", and one progress line on
// a terminal for work that takes more than a moment.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zpk {

// Exit codes.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// A GBK text and a line feed on standard output.
void printLine(const std::string& gbk);
// "zpk: " + a GBK text on standard error.
void printError(const std::string& gbk);
// A usage problem on standard error with a pointer to --help; returns kUsage.
int usageError(const std::string& gbk);
// A local file path (as the command line gave it) as GBK, for messages.
std::string shownPath(const std::string& localPath);

// Rewrites one line on standard error while work runs, when standard error
// is a terminal and the work has taken half a second; finish() clears it.
class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();
    void update(const std::string& gbk);
    void finish();

private:
    bool enabled_;
    std::chrono::steady_clock::time_point start_, lastDrawn_;
    std::size_t width_ = 0;
};

// "12.3 MB" style sizes for progress and summaries.
std::string humanSize(uint64_t bytes);

}  // namespace zpk
