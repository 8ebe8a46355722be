// A GUI program that only starts the patcher beside it, as the launcher's
// first start does, and exits: bin\ZorPatch.dat below its own folder, named
// explicitly, with this program's own argument text passed on. The floor of a
// first start that must start another process.
#include <windows.h>

#include "bench_paths.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return bench::startPatcher(bench::ownFolder()) ? 0 : 1; }
