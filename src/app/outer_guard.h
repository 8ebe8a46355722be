#pragma once
// The launcher's outer guard: runs the whole launch sequence and turns any
// exception that escapes it into one error box (no owner, error icon).
//
//   xException          -> its what() text,  caption "xLib异常"
//   other std::exception -> its what() text, caption "std 异常"
//   anything else        -> "??",            caption "未知异常"
//
// Returns 0 on every path: the launcher's exit code is always 0.
#include "os/platform.h"

// Runs `body` on `platform`, which also shows the box.
int runInOuterGuard(int (*body)(xPlatform&), xPlatform& platform = defaultPlatform());
