#pragma once
// The progress window of a long apply, on Windows (xPlatform::progressWindow).
//
// begin() starts a thread of the window's own; the apply's calls only leave
// figures for it, so neither side ever waits for the other. Once the window
// is worth showing (progress_window_timing.h: `delayMilliseconds` after the
// object was made at the soonest), that thread loads USER32, GDI32 and
// COMCTL32 from the system folder, shows the window and runs its message
// loop, taking over the figures a few times a second. The window shows the
// executable's first icon, `gbkText`, a bar of the bytes written and the
// current file's name; its title is `gbkTitle`. The user can move it, never
// close it. end() closes it and waits a few tens of milliseconds at most: a
// thread still making its window then never shows it, and the process waits
// for that thread only on its way out. Anything that fails on the way leaves
// the apply without a window, never stopped.
#include <cstdint>
#include <memory>
#include <string>

#include "os/apply_progress.h"

std::unique_ptr<xApplyProgress> openProgressWindow(const std::string& gbkTitle, const std::string& gbkText,
                                                   uint32_t delayMilliseconds);
