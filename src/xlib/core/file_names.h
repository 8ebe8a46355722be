#pragma once
// The names of the files the project makes beside a file it writes, all of
// one shape, "<file>.<process id>-<number><suffix>":
//   .part   the safe writer's temporary file, the new bytes until they are
//           moved over the file;
//   .inuse  the file's old bytes, moved aside because the file was in use
//           (a program ran it or had it loaded) when the new bytes came:
//           the holder keeps them under this name.
// A set-aside file carries the id of the temporary file whose bytes took
// its place, so that each is found from the other.
#include <cstdint>
#include <string>

constexpr const char kSafeWriterSuffix[] = ".part";
constexpr const char kSetAsideSuffix[] = ".inuse";

// "<file>.<process id>-<number><suffix>".
std::string besideName(const std::string& file, uint32_t processId, uint32_t number, const char* suffix);

// The set-aside name of the temporary file at `temporaryPath`
// ("<file>.<id>.part" gives "<file>.<id>.inuse"); empty for a path that
// does not end in ".part".
std::string setAsidePathOf(const std::string& temporaryPath);

// A file name of that shape, taken apart: `ownerEnd` is where the name of
// the file it belongs to ends, `id` the ".<digits>-<digits>" after it. The
// suffix matches in any case of A-Z. False for a name of any other shape.
// The bytes after the owner's name are all below 0x40, so none of them can
// be the second byte of a GBK character.
struct BesideName {
    std::string::size_type ownerEnd = 0;
    std::string id;
};
bool parseBesideName(const std::string& name, const char* suffix, BesideName& parsed);
