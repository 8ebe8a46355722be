#include "stream/file_stream_factories.h"

#include <cstdio>
#include <fstream>
#include <new>

#include "stream/file_handle_in_stream.h"
#include "stream/file_handle_out_stream.h"
#include "stream/file_stream_in_stream.h"
#include "stream/file_stream_out_stream.h"

namespace {

// A zero byte inside the path would end the name that the platform opens:
// the file opened would not be the one named.
bool hasZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

// The file-handle family hands ANSI paths to fixed buffers of 260 bytes; a
// longer one is refused, since its first 259 bytes may name another file.
// GBK paths are converted whole.
std::FILE* openFileHandle(const std::string& path, const char* mode, xPlatform& platform,
                          xPathEncoding encoding = xPathEncoding::Ansi) {
    if (hasZeroByte(path)) return nullptr;
    if (encoding == xPathEncoding::Ansi && path.size() > xPlatform::kMaxPathBytes) return nullptr;
    return platform.openFile(path, mode, encoding);
}

// Opens a standard file stream on the path read as code page 936. The global
// and C runtime locales are not touched: the conversion is explicit. Null
// when the path is not valid GBK, the stream cannot be allocated or the file
// cannot be opened. Throws std::runtime_error when code page 936 is missing,
// before anything is created.
template <typename FileStream>
FileStream* openCodePage936(const std::string& path, std::ios::openmode mode, xPlatform& platform,
                            bool createParents = false) {
    bool ok = false;
    const std::filesystem::path native = platform.nativePath(path, xPathEncoding::Gbk, ok);
    if (!ok || native.empty() || hasZeroByte(path)) return nullptr;
    if (createParents) {
        // The parents are made from the converted path, so that their names
        // are read as GBK like the file's own; through the ANSI interfaces
        // another code page would make directories of other names. The
        // result does not matter: a parent that could not be made fails the
        // open below. Directories made stay even when the open fails.
        platform.makeDirectories(native.parent_path());
    }
    FileStream* stream = new (std::nothrow) FileStream(native, mode | std::ios::binary);
    if (stream && !stream->is_open()) {
        delete stream;
        stream = nullptr;
    }
    return stream;
}

}  // namespace

xSharedPtr<xInStream> openFileHandleInStream(const std::string& path, xPlatform& platform,
                                             xPathEncoding encoding) {
    std::FILE* file = openFileHandle(path, "rb", platform, encoding);
    if (!file) return xSharedPtr<xInStream>();
    xInStream* stream = new (std::nothrow) xFileHandleInStream(path, file);
    if (!stream) {
        std::fclose(file);
        return xSharedPtr<xInStream>();
    }
    return xSharedPtr<xInStream>(stream);
}

xSharedPtr<xOutStream> openFileHandleOutStream(const std::string& path, xPlatform& platform,
                                               xPathEncoding encoding, bool madeNew) {
    std::FILE* file = openFileHandle(path, madeNew ? "wbx" : "wb", platform, encoding);
    if (!file) return xSharedPtr<xOutStream>();
    xOutStream* stream = new (std::nothrow) xFileHandleOutStream(file, path);
    if (!stream) {
        std::fclose(file);
        return xSharedPtr<xOutStream>();
    }
    return xSharedPtr<xOutStream>(stream);
}

xSharedPtr<xInStream> openFileStreamInStream(const std::string& path, xPlatform& platform) {
    std::ifstream* file = openCodePage936<std::ifstream>(path, std::ios::in, platform);
    if (!file) return xSharedPtr<xInStream>();
    xInStream* stream = new (std::nothrow) xFileStreamInStream(path, file, true);
    if (!stream) {
        delete file;
        return xSharedPtr<xInStream>();
    }
    return xSharedPtr<xInStream>(stream);
}

xSharedPtr<xOutStream> openFileStreamOutStream(const std::string& path, xPlatform& platform) {
    std::ofstream* file = openCodePage936<std::ofstream>(path, std::ios::out, platform, true);
    if (!file) return xSharedPtr<xOutStream>();
    xOutStream* stream = new (std::nothrow) xFileStreamOutStream(file, path, true);
    if (!stream) {
        delete file;
        return xSharedPtr<xOutStream>();
    }
    return xSharedPtr<xOutStream>(stream);
}
