/*
 * Writes the new bytes under a temporary name, reopens that file to compare its length, then
 * flushes it and moves it into place. The first step that fails ends the chain, and only the last
 * one touches the destination.
 */
#include "app/file_replacement.h"

#include "core/shared_ptr.h"
#include "os/os.h"
#include "stream/file_stream_factories.h"

std::string replacementTempPath(const std::string& destination) { return destination + ".zpk-part"; }

namespace {
bool writeWhole(const std::string& path, const void* data, uint32_t size) {
    {
        // The inner block releases the output stream before the same path is opened for the length
        // check.
        xSharedPtr<xOutStream> out = openFileStreamOutStream(path);
        if (!out || !out->isOpen()) return false;
        const bool written = out->write(data, size) == int32_t(size) && out->flush();
        out->close();
        if (!written) return false;
    }
    // The stream reports no failure of its final flush and close: check the
    // length that reached the file.
    xSharedPtr<xInStream> in = openFileStreamInStream(path);
    return in && in->isOpen() && in->size() == int32_t(size);
}
}  // namespace

bool replaceFileContents(const std::string& destination, const void* data, uint32_t size) {
    if (os::fileIsReadOnly(destination)) return false;
    const std::string temp = replacementTempPath(destination);
    // The flush must precede the move, or a power cut could leave the destination's name on bytes
    // that never reached the disk.
    if (writeWhole(temp, data, size) && os::flushFileToDisk(temp) && os::replaceFile(temp, destination))
        return true;
    os::removeFile(temp);
    return false;
}
