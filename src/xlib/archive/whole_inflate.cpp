#include "archive/whole_inflate.h"

#include <libdeflate.h>

bool inflateWhole(const uint8_t* stored, uint32_t storedSize, uint8_t* out, uint32_t size) {
    // A decompressor is some 12 KiB of decode tables: made for the call, it
    // costs little beside any entry.
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor) return false;
    // Given the counts to fill, libdeflate accepts bytes behind the stream's
    // end and a stream that ends short of `size`: the one is allowed, the
    // other checked here.
    std::size_t read = 0, inflated = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(decompressor, stored, storedSize, out, size, &read, &inflated);
    libdeflate_free_decompressor(decompressor);
    return result == LIBDEFLATE_SUCCESS && inflated == size;
}
