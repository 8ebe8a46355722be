/*
 * Converts GBK text for the console and writes it: results to standard output, failures and
 * progress to standard error. The progress line redraws one row with a carriage return and keeps
 * the drawn length in width_. Call finish() before printing other text to the terminal, or that
 * text lands on the same row.
 */
#include "console.h"

#include <cstdint>

#include "local_system.h"

namespace zpk {

void printLine(const std::string& gbk) {
    const std::string text = consoleText(gbk, stdout) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printError(const std::string& gbk) {
    const std::string text = consoleText("zpk: " + gbk, stderr) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

int usageError(const std::string& gbk) {
    printError(gbk);
    std::fputs("Try 'zpk --help'.\n", stderr);
    return kUsage;
}

std::string shownPath(const std::string& localPath) {
    std::string gbk;
    // A path that GBK cannot hold is shown as it was given, so a message still names it.
    return gbkFromLocalName(localPath, gbk) ? gbk : localPath;
}

ProgressLine::ProgressLine()
    : enabled_(isTerminal(stderr)), start_(std::chrono::steady_clock::now()), lastDrawn_(start_) {}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::update(const std::string& gbk) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::milliseconds(500)) return;
    // Drawn at 520 ms, an update at 580 ms is skipped and one at 620 ms is drawn. After finish()
    // width_ is 0 and this gap does not apply.
    if (width_ > 0 && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = now;
    std::string text = consoleText(gbk, stderr);
    // Measured before padding: after a line of 20 bytes, one of 15 gets five blanks and width_
    // becomes 15.
    const std::size_t length = text.size();
    // Spaces over what a longer previous line left; no terminal escapes, so
    // that a Windows console shows it as well.
    if (length < width_) text.append(width_ - length, ' ');
    width_ = length;
    std::fputs(("\r" + text).c_str(), stderr);
    std::fflush(stderr);
}

void ProgressLine::finish() {
    // Nothing is on the row, so the destructor writes nothing after an explicit finish().
    if (width_ == 0) return;
    std::fputs(("\r" + std::string(width_, ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
    width_ = 0;
}

std::string humanSize(uint64_t bytes) {
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB"};
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    double value = double(bytes);
    int unit = 0;
    // 1536 gives "1.5 KiB". Division stops at GiB, so 2 TiB reads "2048.0 GiB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace zpk
