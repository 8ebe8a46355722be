// Watches for the launcher's progress window, for the end-to-end tests and
// the demo (run under Xvfb, so the window is real).
//
//   progress_probe.exe watch <output> <timeout ms> <image path> <package>
//   progress_probe.exe none  <output> <timeout ms> <image path> <stop file>
//   progress_probe.exe shot  <output.bmp> <timeout ms> <image path>
//
// Once it looks, the probe makes the empty file <output>.ready, so that a
// test starts the launcher only then. The watched windows are the visible
// top-level windows of processes whose image path begins with <image path>
// (case ignored); the progress window is the one with a progress bar
// (msctls_progress32) among its children.
//
// watch: waits for the progress window, then appends to <output> records,
// one a line: a name, a space, the value's bytes in hexadecimal:
//   title-a, title-w   the title by GetWindowTextA, and by GetWindowTextW as
//                      UTF-16LE bytes
//   label              the text of the static above the bar
//   icon               "yes" when a static of the window shows an icon, else
//                      "no" (Wine answers no WM_GETICON from another process)
//   range              the bar's upper limit (PBM_GETRANGE)
//   close              what the user's close did: "open" (the window stayed),
//                      or "closed" followed by "package-present" or
//                      "package-absent" for <package> right after
//   position           each new position of the bar (PBM_GETPOS), in order
//   file               each new text of the static below the bar, in order
//   gone               once the window is gone: "package-present" or
//                      "package-absent" for <package> right after
// Exits with 0 when the window was seen and went, 1 when the timeout runs out
// first.
//
// none: until <stop file> exists, appends a record "seen" with the window's
// class and title bytes for every watched window that shows (each once).
// Exits with 0 when stopped, 1 at the timeout.
//
// shot: waits for the progress window to show a file and a bar position
// above 0, and writes its picture (the frame and what is inside) as a 24-bit
// BMP file. Exits with 0 when written.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ready_file.h"
#include "window_owner.h"

namespace {

const char* imagePrefix = "";
DWORD deadline = 0;

bool timedOut() { return static_cast<LONG>(GetTickCount() - deadline) > 0; }

bool fromWatchedProcess(HWND window) { return windowOfImage(window, imagePrefix); }

std::string classOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string textOf(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string wideTextOf(HWND window) {
    wchar_t text[512] = {};
    const int length = GetWindowTextW(window, text, 512);
    return std::string(reinterpret_cast<const char*>(text), std::size_t(length > 0 ? length : 0) * sizeof(wchar_t));
}

HWND progressBarOf(HWND window) { return FindWindowExA(window, nullptr, PROGRESS_CLASSA, nullptr); }

struct Search {
    bool needBar = true;
    std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND window, LPARAM parameter) {
    Search& search = *reinterpret_cast<Search*>(parameter);
    if (!IsWindowVisible(window) || !fromWatchedProcess(window)) return TRUE;
    if (search.needBar && !progressBarOf(window)) return TRUE;
    search.found.push_back(window);
    return TRUE;
}

std::vector<HWND> watchedWindows(bool needBar) {
    Search search;
    search.needBar = needBar;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitForProgressWindow() {
    while (!timedOut()) {
        const std::vector<HWND> found = watchedWindows(true);
        if (!found.empty()) return found.front();
        Sleep(10);
    }
    return nullptr;
}

class Output {
public:
    explicit Output(const char* path) : path_(path) {}
    // One line: the name, a space, the value's bytes in hexadecimal.
    void add(const std::string& name, const std::string& value) {
        std::FILE* file = std::fopen(path_, "ab");
        if (!file) std::exit(2);
        std::fprintf(file, "%s ", name.c_str());
        for (unsigned char byte : value) std::fprintf(file, "%02x", byte);
        std::fputc('\n', file);
        std::fclose(file);
    }

private:
    const char* path_;
};

bool fileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

std::string packageState(const char* package) { return fileExists(package) ? "package-present" : "package-absent"; }

// The statics of the window above and below the bar, and whether one holds an icon.
struct Statics {
    HWND above = nullptr;
    HWND below = nullptr;
    bool icon = false;
};

Statics staticsOf(HWND window, HWND bar) {
    Statics statics;
    RECT barRect;
    GetWindowRect(bar, &barRect);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (_stricmp(classOf(child).c_str(), "Static") != 0) continue;
        DWORD_PTR icon = 0;
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &icon);
            statics.icon = statics.icon || icon != 0;
            continue;
        }
        RECT rect;
        GetWindowRect(child, &rect);
        if (rect.bottom <= barRect.top && !statics.above) statics.above = child;
        if (rect.top >= barRect.bottom && !statics.below) statics.below = child;
    }
    return statics;
}

bool barPosition(HWND bar, int& position) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &result)) return false;
    position = int(result);
    return true;
}

int watch(const char* outputPath, const char* package) {
    Output output(outputPath);
    const HWND window = waitForProgressWindow();
    if (!window) return 1;
    const HWND bar = progressBarOf(window);
    const Statics statics = staticsOf(window, bar);
    output.add("title-a", textOf(window));
    output.add("title-w", wideTextOf(window));
    output.add("label", statics.above ? textOf(statics.above) : std::string());
    output.add("icon", statics.icon ? "yes" : "no");
    DWORD_PTR range = 0;
    SendMessageTimeoutA(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 2000, &range);
    output.add("range", std::to_string(range));

    int position = -1, seenPosition = -1;
    std::string seenFile;
    bool fileSeen = false;
    const auto look = [&] {
        if (barPosition(bar, position) && position != seenPosition) {
            output.add("position", std::to_string(position));
            seenPosition = position;
        }
        const std::string file = statics.below ? textOf(statics.below) : std::string();
        if (!IsWindow(window)) return;
        if (!fileSeen || file != seenFile) {
            output.add("file", file);
            seenFile = file;
            fileSeen = true;
        }
    };
    look();

    // The ways a user closes a window: the close command and WM_CLOSE.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(window, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    if (IsWindow(window)) {
        output.add("close", "open");
    } else {
        output.add("close", "closed");
        output.add("close", packageState(package));
    }

    while (IsWindow(window)) {
        if (timedOut()) return 1;
        look();
        Sleep(10);
    }
    output.add("gone", packageState(package));
    return 0;
}

int none(const char* outputPath, const char* stopFile) {
    Output output(outputPath);
    std::set<HWND> reported;
    while (!fileExists(stopFile)) {
        if (timedOut()) return 1;
        for (HWND window : watchedWindows(false))
            if (reported.insert(window).second) output.add("seen", classOf(window) + "\t" + textOf(window));
        Sleep(5);
    }
    return 0;
}

bool writeBitmap(const char* path, HDC dc, HBITMAP bitmap, int width, int height) {
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;  // bottom-up rows
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const DWORD stride = (DWORD(width) * 3 + 3) & ~3u;
    std::vector<char> pixels(std::size_t(stride) * std::size_t(height));
    if (!GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
                   DIB_RGB_COLORS))
        return false;
    BITMAPFILEHEADER fileHeader = {};
    fileHeader.bfType = 0x4D42;  // "BM"
    fileHeader.bfOffBits = sizeof fileHeader + sizeof header;
    fileHeader.bfSize = fileHeader.bfOffBits + DWORD(pixels.size());
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    std::fwrite(&fileHeader, sizeof fileHeader, 1, file);
    std::fwrite(&header, sizeof header, 1, file);
    std::fwrite(pixels.data(), 1, pixels.size(), file);
    return std::fclose(file) == 0;
}

int shot(const char* outputPath) {
    const HWND window = waitForProgressWindow();
    if (!window) return 1;
    const HWND bar = progressBarOf(window);
    const Statics statics = staticsOf(window, bar);
    int position = 0;
    while (!(barPosition(bar, position) && position > 0 && statics.below && !textOf(statics.below).empty())) {
        if (timedOut() || !IsWindow(window)) return 1;
        Sleep(10);
    }
    // A moment for the window to paint what it took over.
    Sleep(150);
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // What the screen shows where the window lies (it is on top: nothing
    // else of the test shows windows).
    const bool drawn = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != 0;
    SelectObject(memory, old);
    const bool written = drawn && writeBitmap(outputPath, memory, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string mode = argv[1];
    const char* output = argv[2];
    deadline = GetTickCount() + std::strtoul(argv[3], nullptr, 10);
    imagePrefix = argv[4];
    if (!makeReadyFile(std::string(output) + ".ready")) return 2;
    if (mode == "watch" && argc == 6) return watch(output, argv[5]);
    if (mode == "none" && argc == 6) return none(output, argv[5]);
    if (mode == "shot" && argc == 5) return shot(output);
    return 2;
}
