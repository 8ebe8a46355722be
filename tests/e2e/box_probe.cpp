// Finds message boxes, records them and presses OK, for the end-to-end tests
// (run under Xvfb, so the boxes are real windows).
//
//   box_probe.exe <output file> <count> <timeout ms> <path prefix>
//
// Waits for visible top-level windows of class "#32770" whose process image
// path begins with <path prefix> (case ignored; boxes of other tests running
// at the same time are left alone). For each box it appends to the output
// file: the caption bytes (GetWindowTextA), a zero byte, the text bytes
// (GetDlgItemTextA of the static 0xFFFF), a zero byte, "owner" or
// "no-owner", a zero byte; and to <output file>.wide the text as the box
// holds it (GetDlgItemTextW) in UTF-8, then a zero byte; then it presses OK
// and waits for the box to go.
// Exits with 0 after <count> boxes, 1 when the timeout runs out first. Once it
// runs it makes the empty file <output>.ready, so that the rig knows it was
// not lost during start-up.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ready_file.h"
#include "window_owner.h"

namespace {

const char* prefix = "";

bool fromWatchedProcess(HWND window) { return windowOfImage(window, prefix); }

BOOL CALLBACK findBox(HWND window, LPARAM found) {
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32770") != 0 || !IsWindowVisible(window) || !fromWatchedProcess(window))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const char* output = argv[1];
    const int count = std::atoi(argv[2]);
    const DWORD deadline = GetTickCount() + std::strtoul(argv[3], nullptr, 10);
    prefix = argv[4];
    if (!makeReadyFile(std::string(output) + ".ready")) return 2;

    for (int seen = 0; seen < count;) {
        if (static_cast<LONG>(GetTickCount() - deadline) > 0) return 1;
        HWND box = nullptr;
        EnumWindows(findBox, reinterpret_cast<LPARAM>(&box));
        if (!box) {
            Sleep(50);
            continue;
        }
        char caption[1024] = {};
        char text[4096] = {};
        GetWindowTextA(box, caption, sizeof caption);
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        const std::string owner = GetWindow(box, GW_OWNER) ? "owner" : "no-owner";
        std::FILE* file = std::fopen(output, "ab");
        if (!file) return 2;
        std::fwrite(caption, 1, std::strlen(caption) + 1, file);
        std::fwrite(text, 1, std::strlen(text) + 1, file);
        std::fwrite(owner.c_str(), 1, owner.size() + 1, file);
        std::fclose(file);
        wchar_t wide[4096] = {};
        GetDlgItemTextW(box, 0xFFFF, wide, 4096);
        char utf8[4096 * 3 + 1] = {};
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
        file = std::fopen((std::string(output) + ".wide").c_str(), "ab");
        if (!file) return 2;
        std::fwrite(utf8, 1, std::strlen(utf8) + 1, file);
        std::fclose(file);
        ++seen;
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        while (IsWindow(box) && static_cast<LONG>(GetTickCount() - deadline) <= 0) Sleep(20);
    }
    return 0;
}
