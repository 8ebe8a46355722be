#pragma once
// Every name the project gives a file of its own among a user's files: how
// each is made and how each is recognised again.
//
// Files beside a file it writes, all of one shape,
// "<file>.<process id>-<number><suffix>" (besideName, parseBesideName):
//   .part   the safe writer's temporary file, the new bytes until they are
//           moved over the file;
//   .inuse  the file's old bytes, moved aside because the file was in use
//           (a program ran it or had it loaded) when the new bytes came:
//           the holder keeps them under this name;
//   .data   the package writer's entry bytes, before they are copied behind
//           the record table;
//   .plan   zpk stage's journal beside the list, before its moves;
//   .move   the same journal once the moves begin;
//   .old    a file zpk stage set aside, until its run is settled.
// A set-aside file carries the id of the temporary file whose bytes took
// its place, so that each is found from the other; a stage's ".old" files
// carry the id of its journal.
//
// The install's own files, relative to the launcher's folder.
#include <cstdint>
#include <string>

constexpr const char kSafeWriterSuffix[] = ".part";
constexpr const char kSetAsideSuffix[] = ".inuse";
constexpr const char kPackageDataSuffix[] = ".data";
constexpr const char kJournalPlanSuffix[] = ".plan";
constexpr const char kJournalMoveSuffix[] = ".move";
constexpr const char kJournalOldSuffix[] = ".old";

// The pre-update list: its folder, its file name, and both.
inline constexpr char kPreUpdateListFolder[] = "bin";
inline constexpr char kPreUpdateListName[] = "preUpd.xml";
inline constexpr char kPreUpdateListPath[] = "bin\\preUpd.xml";
// The launcher's apply log, and the lock a re-run holds while it applies.
inline constexpr char kUpdateLogPath[] = "bin\\preUpd.log";
inline constexpr char kInstallLockPath[] = "bin\\preUpd.lock";
// The launcher's parameter file, and the patcher it starts.
inline constexpr char kParameterFilePath[] = "cmdparam.par";
inline constexpr char kPatcherPath[] = "bin\\ZorPatch.dat";
// The lock one zpk stage of an install holds, in the list's folder.
inline constexpr char kStageLockName[] = "zpk-stage.lock";

// "<file>.<process id>-<number><suffix>", both numbers in plain decimal.
std::string besideName(const std::string& file, uint32_t processId, uint32_t number, const char* suffix);
// "<file>.<id><suffix>" for an id ("<process id>-<number>") taken from
// another such name.
std::string besideName(const std::string& file, const std::string& id, const char* suffix);

// The set-aside name of the temporary file at `temporaryPath`
// ("<file>.<id>.part" gives "<file>.<id>.inuse"); empty for a path that
// does not end in ".part".
std::string setAsidePathOf(const std::string& temporaryPath);

// A file name of that shape, taken apart: `ownerEnd` is where the name of
// the file it belongs to ends, `id` the "<digits>-<digits>" after its dot. The
// suffix matches in any case of A-Z. False for a name of any other shape.
// The bytes after the owner's name are all below 0x40, so none of them can
// be the second byte of a GBK character. `asWritten`: both numbers are as
// besideName writes them (32 bits, no leading zero), and then `processId`
// holds the first.
struct BesideName {
    std::string::size_type ownerEnd = 0;
    std::string id;
    bool asWritten = false;
    uint32_t processId = 0;
};
bool parseBesideName(const std::string& name, const char* suffix, BesideName& parsed);

// Whether `id` is "<process id>-<number>" exactly as besideName writes it;
// `processId` gets the first number.
bool parseBesideId(const std::string& id, uint32_t& processId);
