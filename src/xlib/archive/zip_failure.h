#pragma once
// Why the package reader refused, and what it said: the reason of its most
// recent load (xZipArchive::loadFailure) or entry opening
// (xZipArchive::entryFailure), and both with their text and the package path
// in one value (xZipArchive::lastFailure). Each reason names the one check
// that failed.
//
// The reasons sit beside the reader's failure texts (zip_messages.h) and do
// not replace them; beside each reason is what getLastError() holds after
// it. Every failed load sets a text; an entry opening sets one only where
// noted and otherwise leaves the text of an earlier operation in place.
#include <cstddef>
#include <string>

#include "core/failure.h"

// One refusal whole: its reason, the reader's text for it and the package
// path that text quotes, each as the reader made it, so that no caller takes
// a text apart or puts one together.
struct xZipFailureReport {
    xFailureKind reason = xFailureKind::None;
    // The text this refusal set, byte for byte what getLastError() returned
    // right after it (GBK); empty where the reason sets none (getLastError()
    // then still holds an earlier operation's text).
    std::string text;
    // The package path exactly as the text quotes it, at byte `pathAt` of
    // the text; empty (and pathAt 0) for a text that quotes none.
    std::string path;
    std::size_t pathAt = 0;

    // The text with `shown` standing where it quotes the path: for a caller
    // that shows paths in another spelling. The text itself when it quotes
    // none.
    std::string textShowingPathAs(const std::string& shown) const {
        if (path.empty()) return text;
        return text.substr(0, pathAt) + shown + text.substr(pathAt + path.size());
    }
};
