/*
 * Checks the names of files that are kept beside another file, built as the file's name, a dot,
 * process id, dash, number and a suffix. The tests build such names and parse them back, feed the
 * parser near misses, and derive a set-aside name from a temporary one. The parser answers two
 * separate questions: whether a name has the shape, and whether besideName would have spelled it
 * that way. The last test pins the fixed names used inside an install.
 */
#include "core/file_names.h"

#include <gtest/gtest.h>

namespace {

// Every suffix, made and taken apart again.
TEST(FileNames, BesideNamesRoundTrip) {
    // 4294967295 is the largest uint32_t and must survive in either position. The GBK name has
    // 0x5C, the backslash, as its second byte, so code that took it for a path separator would
    // break the name. "a." ends in a dot of its own, which must stay with the file and not with
    // the id.
    const struct {
        std::string file;
        uint32_t processId, number;
        const char* suffix;
        std::string expected;
    } cases[] = {
        {"C:\\Game\\a.dll", 12, 3, kSafeWriterSuffix, "C:\\Game\\a.dll.12-3.part"},
        {"C:\\Game\\a.dll", 12, 3, kSetAsideSuffix, "C:\\Game\\a.dll.12-3.inuse"},
        {"bin\\a.zpk", 0, 0, kPackageDataSuffix, "bin\\a.zpk.0-0.data"},
        {"preUpd.xml", 4294967295u, 7, kJournalPlanSuffix, "preUpd.xml.4294967295-7.plan"},
        {"preUpd.xml", 1, 4294967295u, kJournalMoveSuffix, "preUpd.xml.1-4294967295.move"},
        {"\xDF\x5C.exe", 5, 6, kJournalOldSuffix, "\xDF\x5C.exe.5-6.old"},  // 運.exe
        {"a.", 8, 9, kSafeWriterSuffix, "a..8-9.part"},
    };
    for (const auto& c : cases) {
        const std::string made = besideName(c.file, c.processId, c.number, c.suffix);
        EXPECT_EQ(made, c.expected);
        BesideName parsed;
        // The checks below read parsed, so a refused name ends the test here.
        ASSERT_TRUE(parseBesideName(made, c.suffix, parsed)) << made;
        // ownerEnd is the length of the file's part: for "a..8-9.part" it is 2, which gives back
        // "a.".
        EXPECT_EQ(made.substr(0, parsed.ownerEnd), c.file) << made;
        EXPECT_TRUE(parsed.asWritten) << made;
        EXPECT_EQ(parsed.processId, c.processId) << made;
        EXPECT_EQ(besideName(c.file, parsed.id, c.suffix), made);
        uint32_t processId = 0;
        EXPECT_TRUE(parseBesideId(parsed.id, processId)) << made;
        EXPECT_EQ(processId, c.processId) << made;
    }
}

// What is taken, and how strictly: any digits are of the shape, only
// besideName's own spelling of them is as written.
TEST(FileNames, ParseRefusesOtherShapes) {
    // The suffix matches without regard to case, and ".PART" still counts as written. Leading
    // zeros and 4294967296, one more than a uint32_t holds, keep the shape but are not as written.
    // A file called "preUpd.xml.2024-6.plan" cannot be told from a made name.
    const struct {
        std::string name;
        const char* suffix;
        bool shape, asWritten;
        std::string id;
    } cases[] = {
        {"a.dll.1-2.part", kSafeWriterSuffix, true, true, "1-2"},
        {"a.dll.1-2.PART", kSafeWriterSuffix, true, true, "1-2"},
        {"a.dll.01-2.part", kSafeWriterSuffix, true, false, "01-2"},
        {"a.dll.1-02.inuse", kSetAsideSuffix, true, false, "1-02"},
        {"a.dll.4294967296-1.plan", kJournalPlanSuffix, true, false, "4294967296-1"},
        {"a.dll.1-2.part", kSetAsideSuffix, false, false, ""},
        {".1-2.part", kSafeWriterSuffix, false, false, ""},
        {"a.dll1-2.part", kSafeWriterSuffix, false, false, ""},
        {"a.dll.-2.part", kSafeWriterSuffix, false, false, ""},
        {"a.dll.1-.part", kSafeWriterSuffix, false, false, ""},
        {"a.dll.1_2.part", kSafeWriterSuffix, false, false, ""},
        {"a.dll.1-2-3.part", kSafeWriterSuffix, false, false, ""},
        {"preUpd.xml.2024-06.plan", kJournalPlanSuffix, true, false, "2024-06"},
        {"preUpd.xml.2024-6.plan", kJournalPlanSuffix, true, true, "2024-6"},
        {"preUpd.xml.2024-06x.plan", kJournalPlanSuffix, false, false, ""},
        {".part", kSafeWriterSuffix, false, false, ""},
        {"", kSafeWriterSuffix, false, false, ""},
    };
    for (const auto& c : cases) {
        BesideName parsed;
        EXPECT_EQ(parseBesideName(c.name, c.suffix, parsed), c.shape) << c.name;
        // For a refused name the row's other values are fillers, so the parsed fields are not
        // compared.
        if (!c.shape) continue;
        EXPECT_EQ(parsed.asWritten, c.asWritten) << c.name;
        EXPECT_EQ(parsed.id, c.id) << c.name;
    }
}

TEST(FileNames, SetAsideNameOfATemporaryFile) {
    // The id 3-4 is kept and just the suffix changes, so both names point to the same write; other
    // names give an empty string.
    EXPECT_EQ(setAsidePathOf("C:\\Game\\a.dll.3-4.part"), "C:\\Game\\a.dll.3-4.inuse");
    EXPECT_EQ(setAsidePathOf("C:\\Game\\a.dll.3-4.data"), "");
    EXPECT_EQ(setAsidePathOf(".part"), "");
}

// The install's own names, byte for byte.
TEST(FileNames, InstallNames) {
    EXPECT_STREQ(kPreUpdateListPath, "bin\\preUpd.xml");
    // The list's path is also available as folder and name; this fails if one of the three
    // constants is changed alone.
    EXPECT_EQ(std::string(kPreUpdateListFolder) + "\\" + kPreUpdateListName, kPreUpdateListPath);
    EXPECT_STREQ(kUpdateLogPath, "bin\\preUpd.log");
    EXPECT_STREQ(kInstallLockPath, "bin\\preUpd.lock");
    EXPECT_STREQ(kParameterFilePath, "cmdparam.par");
    EXPECT_STREQ(kPatcherPath, "bin\\ZorPatch.dat");
    EXPECT_STREQ(kStageLockName, "zpk-stage.lock");
}

}  // namespace
