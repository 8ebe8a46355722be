#include "app/launch_failure.h"

#include "app/messages.h"

namespace {
int codeOf(xFailureKind what) {
    switch (what) {
        case xFailureKind::ListNotLoaded:
            return 1;
        case xFailureKind::CommandLineTooLong:
            return 2;
        case xFailureKind::OwnFolderUnusable:
        case xFailureKind::PathTooLong:
            return 3;
        case xFailureKind::PatcherNotStarted:
            return 4;
        default:
            return 0;
    }
}
}  // namespace

xException launchException(const xFailure& failure, const char* file, int line) {
    return xException(codeOf(failure.what), messages::failureText(failure), "[unknown]", file, line);
}
