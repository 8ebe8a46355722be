// The launcher's entry point: a GUI program without a window or message loop.
// It runs the launch sequence once inside the outer guard and exits with 0.
#include "app/launch_sequence.h"
#include "app/outer_guard.h"

// Declared without the system headers: every argument is ignored (the raw
// command line comes from xPlatform::commandLine()), so their types do not matter
// beyond the calling convention and size.
struct HINSTANCE__;
extern "C" int __stdcall WinMain(HINSTANCE__*, HINSTANCE__*, char*, int) {
    return runInOuterGuard(runLauncher);
}
