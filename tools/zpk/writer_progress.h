#pragma once
// Shows a writer's progress on the progress line.
#include "archive/zip_writer.h"
#include "console.h"

namespace zpk {

inline void showProgress(ProgressLine& line, const char* what, const xZipWriterProgress& p) {
    const unsigned percent = p.bytesTotal ? unsigned(p.bytesDone * 100 / p.bytesTotal) : 100;
    line.update(std::string(what) + " " + std::to_string(p.entriesDone) + "/" + std::to_string(p.entriesTotal) +
                " entries, " + std::to_string(percent) + "% of " + humanSize(p.bytesTotal));
}

}  // namespace zpk
