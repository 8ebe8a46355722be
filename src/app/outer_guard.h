#pragma once
// The launcher's outer guard: runs the whole launch sequence and turns any
// exception that escapes it into one error box (no owner, error icon).
//
//   xException          -> its what() text,  caption "xLib异常"
//   other std::exception -> its what() text, caption "std 异常"
//   anything else        -> "??",            caption "未知异常"
//
// Returns 0 on every path: the launcher's exit code is always 0.
#include <string>

using ErrorBoxFunction = void (*)(const std::string& text, const std::string& caption);

// `showBox` defaults to the system's message box; tests hand in a recorder.
int runInOuterGuard(int (*body)(), ErrorBoxFunction showBox = nullptr);
