/*
 * Calls the body once and lets the first matching handler choose the text and caption of a single
 * box, after which every path meets at the shared return.
 */
#include "app/outer_guard.h"

#include <exception>

#include "app/messages.h"
#include "core/exception.h"

int runInOuterGuard(int (*body)(xPlatform&), xPlatform& platform) {
    // xException derives from std::exception: its handler must come first.
    try {
        // The body's own result is dropped, so a nonzero one never becomes the exit code.
        body(platform);
    } catch (const xException& error) {
        platform.showErrorBox(error.what(), messages::kCaptionXLibException);
    } catch (const std::exception& error) {
        platform.showErrorBox(error.what(), messages::kCaptionStdException);
    } catch (...) {
        platform.showErrorBox(messages::kUnknownExceptionText, messages::kCaptionUnknownException);
    }
    return 0;
}
