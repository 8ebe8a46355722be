// Shows the launcher's outer-guard box for one kind of escaped exception, so
// that the end-to-end tests can read a real box through the probe before the
// launcher itself has a path that shows one.
//
//   box_show.exe xlib|std|other
//
// Exits with the guard's result (0).
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/outer_guard.h"
#include "core/exception.h"

namespace {

const char* kind = "";

int throwChosen(xPlatform&) {
    if (std::strcmp(kind, "xlib") == 0)
        // "解析配置文件【C:\Game\bin\preUpd.xml】失败！", as the pre-update will say it.
        throw xException(1,
                         "\xBD\xE2\xCE\xF6\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xA1\xBE"
                         "C:\\Game\\bin\\preUpd.xml\xA1\xBF\xCA\xA7\xB0\xDC\xA3\xA1",
                         "[unknown]", "main", 123);
    if (std::strcmp(kind, "std") == 0) throw std::runtime_error("std failure from box_show");
    throw 42;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) kind = argv[1];
    return runInOuterGuard(throwChosen);
}
