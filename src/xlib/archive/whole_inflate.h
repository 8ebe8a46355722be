#pragma once
// A zlib stream (RFC 1950) inflated in one call, with libdeflate, into a
// buffer that takes the whole result: two to three times as fast as zlib's
// inflate, but the stored and the inflated bytes are in memory at once. The
// package reader uses it for entries up to a bound and zlib's inflate, in
// pieces, for larger ones and for the fault of any stream this refuses.
//
// libdeflate takes a few streams that zlib's inflate refuses, none of which
// a deflater makes: the codes deflate reserves (lengths 286 and 287,
// distances 30 and 31), more code lengths than a block may declare or a
// repeat of them past their count, a code-length code of a single code, and
// a code that is empty or of a single one-bit code read where it has no
// symbol. Each still yields the bytes it describes, checked against its
// Adler-32.
#include <cstdint>

// True only when the stream at `stored` ends within its `storedSize` bytes
// (what follows its end is not read), inflates to exactly `size` bytes at
// `out`, and its Adler-32 matches them. Otherwise `out` holds anything.
bool inflateWhole(const uint8_t* stored, uint32_t storedSize, uint8_t* out, uint32_t size);
