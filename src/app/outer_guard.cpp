#include "app/outer_guard.h"

#include <exception>

#include "app/messages.h"
#include "core/exception.h"
#include "os/os.h"

int runInOuterGuard(int (*body)(), ErrorBoxFunction showBox) {
    if (!showBox) showBox = os::showErrorBox;
    // xException derives from std::exception: its handler must come first.
    try {
        body();
    } catch (const xException& error) {
        showBox(error.what(), messages::kCaptionXLibException);
    } catch (const std::exception& error) {
        showBox(error.what(), messages::kCaptionStdException);
    } catch (...) {
        showBox(messages::kUnknownExceptionText, messages::kCaptionUnknownException);
    }
    return 0;
}
