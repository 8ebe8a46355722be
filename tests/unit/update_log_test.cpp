/*
 * Checks the text that an update run logs and how that text is added to the log file. The log is
 * handed to applyPreUpdate() as its report and collects one line for each event: a header, the
 * state of the list, leftovers, destinations, packages, and a closing line with totals that
 * finish() adds. save() puts the run's lines after the old ones within a size limit. Other tests
 * start the whole launcher instead, to see when the log is written relative to the lock and the
 * error box, and that a log that cannot be written does not alter the update. Expected lines are
 * raw GBK bytes.
 */
#include "app/update_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/launch_sequence.h"
#include "app/messages.h"
#include "app/outer_guard.h"
#include "archive/zip_messages.h"
#include "core/string_utils.h"
#include "fake_platform.h"
#include "zip_test_package.h"

namespace {

using testsupport::FakePlatform;
using Call = FakePlatform::Call;

const std::string kLog = "C:\\Game\\bin\\preUpd.log";

// The log's lines, GBK bytes, with the readable text beside them.
// "[2024-05-06 13:45:07] 启动器进程 1234 应用更新列表"
const std::string kHeader =
    "[2024-05-06 13:45:07] \xC6\xF4\xB6\xAF\xC6\xF7\xBD\xF8\xB3\xCC 1234 "
    "\xD3\xA6\xD3\xC3\xB8\xFC\xD0\xC2\xC1\xD0\xB1\xED";
const std::string kListLoaded = "\xB8\xFC\xD0\xC2\xC1\xD0\xB1\xED\xD2\xD1\xD4\xD8\xC8\xEB";  // "更新列表已载入"
const std::string kListNotLoaded =
    "\xB8\xFC\xD0\xC2\xC1\xD0\xB1\xED\xD4\xD8\xC8\xEB\xCA\xA7\xB0\xDC";  // "更新列表载入失败"
const std::string kKept = "\xCE\xB4\xB8\xFC\xD0\xC2 ";                  // "未更新 "
const std::string kColon = "\xA3\xBA";                                  // "："

// Builds the bytes of a package from its entries. An entry can also carry its own packed data,
// which is how a damaged package is made.
std::string package(const std::vector<ziptest::HandEntry>& entries) {
    ziptest::HandPackage hand;
    hand.entries = entries;
    return hand.build();
}

// Puts each destination into the list as it is, without XML escaping, so the names passed in must
// not contain markup characters. An empty vector gives a sound list that names nothing.
std::string fileList(const std::vector<std::string>& destinations) {
    std::string list = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<preUpd><flist>\n";
    for (const std::string& destination : destinations) list += "<file dstPath=\"" + destination + "\"/>\n";
    return list + "</flist></preUpd>\n";
}

// Splits at CR LF and leaves the line ends out. Text after the last line end gets a marker in
// front, so a log whose final line is not ended fails the comparison instead of looking complete:
// "a\r\nb" gives "a" and "(not ended) b".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type at = 0;
    for (std::string::size_type end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    if (at != text.size()) lines.push_back("(not ended) " + text.substr(at));
    return lines;
}

// One run in which nearly every destination ends differently, compared line by line. The order is
// part of the check: first what concerns the list and leftovers, then the destinations in the
// order of the list, then their packages in the same order, then the totals.
TEST(UpdateLog, TellsWhatBecameOfEveryDestinationAndPackage) {
    FakePlatform platform;
    // The letters e and j are left out on purpose: e is listed without a package, and j is listed
    // as a .zpk, which is not accepted as a destination.
    const char* const names[] = {"a", "b", "c", "d", "f", "g", "h", "i", "k", "m"};
    for (const char* name : names) {
        platform.putFile(std::string("C:\\Game\\bin\\") + name + ".dll", "old");
        platform.putFile(std::string("C:\\Game\\bin\\") + name + ".zpk",
                         package({{std::string(name) + ".dll", std::string("new ") + name}}));
    }
    // Named like a temporary file of another process, 99. It is removed because removeLeftovers is
    // set below.
    platform.putFile("C:\\Game\\bin\\a.dll.99-1.part", "left by a killed run");
    platform.setReadOnly("C:\\Game\\bin\\b.dll");
    // More holds than there are tries, so c.dll is given up after 50 + 100 + 200 + 400 + 800 =
    // 1550 milliseconds. That is the whole duration in the closing line.
    platform.holdBriefly("C:\\Game\\bin\\c.dll", 100);
    // Has two effects on the log: the first pass, which prepares all files together, gives way to
    // going package by package and file by file, and d.dll is then reported as failed by itself.
    platform.failOn(Call::Write, "C:\\Game\\bin\\d.dll", FakePlatform::kDiskFull);
    // Takes the place of the sound package planted by the loop above, as do the ones for g and i
    // below.
    platform.putFile("C:\\Game\\bin\\f.zpk", "tiny");
    platform.putFile("C:\\Game\\bin\\g.zpk", package({{"other.dll", "other"}}));
    platform.failOn(Call::CreateFile, "C:\\Game\\bin\\h.dll", 80);
    // The third field stands in for the entry's packed data, so the package opens and names i.dll,
    // but unpacking it fails.
    platform.putFile("C:\\Game\\bin\\i.zpk", package({{"i.dll", "new i", "not a deflate stream"}}));
    platform.failOn(Call::Replace, "C:\\Game\\bin\\k.dll");
    // The update of m.dll itself succeeds. Only the removal of its package is refused, so m counts
    // as updated and still gets a line about the package.
    platform.failOn(Call::Delete, "C:\\Game\\bin\\m.zpk");
    platform.putFile("C:\\Game\\bin\\preUpd.xml",
                     fileList({"bin\\a.dll", "bin\\b.dll", "bin\\c.dll", "bin\\d.dll", "bin\\e.dll", "bin\\f.dll",
                               "bin\\g.dll", "bin\\h.dll", "bin\\i.dll", "bin\\j.zpk", "bin\\k.dll", "bin\\m.dll"}));

    UpdateLog log(platform);
    PreUpdateOptions options;
    options.report = &log;
    options.removeLeftovers = true;
    applyPreUpdate(platform, options);
    // Adds the closing line with the totals. Here it reads 2 updated (a and m), 8 not updated (b,
    // c, d, f, g, h, i and k) and 2 passed over (e and j).
    log.finish();

    const std::string kept = "\xB1\xA3\xC1\xF4\xB8\xFC\xD0\xC2\xB0\xFC bin\\";  // "保留更新包 bin\"
    const std::vector<std::string> expected = {
        kHeader,
        kListLoaded,
        // "已跳过 bin\j.zpk：路径无法使用"
        "\xD2\xD1\xCC\xF8\xB9\xFD bin\\j.zpk\xA3\xBA\xC2\xB7\xBE\xB6\xCE\xDE\xB7\xA8\xCA\xB9\xD3\xC3",
        // "已删除临时文件 bin\a.dll.99-1.part"
        "\xD2\xD1\xC9\xBE\xB3\xFD\xC1\xD9\xCA\xB1\xCE\xC4\xBC\xFE bin\\a.dll.99-1.part",
        // A full disk in the first pass: "磁盘空间不足以同时写入全部文件：改为逐个更新包、逐个文件应用"
        "\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3\xD2\xD4\xCD\xAC\xCA\xB1\xD0\xB4\xC8\xEB\xC8\xAB\xB2\xBF\xCE\xC4"
        "\xBC\xFE\xA3\xBA\xB8\xC4\xCE\xAA\xD6\xF0\xB8\xF6\xB8\xFC\xD0\xC2\xB0\xFC\xA1\xA2\xD6\xF0\xB8\xF6\xCE\xC4\xBC\xFE"
        "\xD3\xA6\xD3\xC3",
        // "已更新 bin\a.dll（5 字节）"
        "\xD2\xD1\xB8\xFC\xD0\xC2 bin\\a.dll\xA3\xA8"
        "5 \xD7\xD6\xBD\xDA\xA3\xA9",
        // "未更新 bin\b.dll：文件只读"
        "\xCE\xB4\xB8\xFC\xD0\xC2 bin\\b.dll\xA3\xBA\xCE\xC4\xBC\xFE\xD6\xBB\xB6\xC1",
        // "未更新 bin\c.dll：文件正被其他程序使用（系统错误 32：The process cannot access the file because
        // it is being used by another process.）"
        "\xCE\xB4\xB8\xFC\xD0\xC2 bin\\c.dll\xA3\xBA\xCE\xC4\xBC\xFE\xD5\xFD\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2"
        "\xCA\xB9\xD3\xC3\xA3\xA8\xCF\xB5\xCD\xB3\xB4\xED\xCE\xF3 32\xA3\xBAThe process cannot access the file "
        "because it is being used by another process.\xA3\xA9",
        // "未更新 bin\d.dll：磁盘已满（系统错误 112：There is not enough space on the disk.）"
        "\xCE\xB4\xB8\xFC\xD0\xC2 bin\\d.dll\xA3\xBA\xB4\xC5\xC5\xCC\xD2\xD1\xC2\xFA\xA3\xA8\xCF\xB5\xCD\xB3\xB4\xED"
        "\xCE\xF3 112\xA3\xBAThere is not enough space on the disk.\xA3\xA9",
        // "已跳过 bin\e.dll：没有更新包"
        "\xD2\xD1\xCC\xF8\xB9\xFD bin\\e.dll\xA3\xBA\xC3\xBB\xD3\xD0\xB8\xFC\xD0\xC2\xB0\xFC",
        // The reader's own text.
        kKept + "bin\\f.dll" + kColon + zipmsg::kParsePrefix + "C:\\Game\\bin\\f.zpk" + zipmsg::kTooSmallSuffix,
        // "未更新 bin\g.dll：更新包中没有此文件"
        "\xCE\xB4\xB8\xFC\xD0\xC2 bin\\g.dll\xA3\xBA\xB8\xFC\xD0\xC2\xB0\xFC\xD6\xD0\xC3\xBB\xD3\xD0\xB4\xCB\xCE\xC4"
        "\xBC\xFE",
        // "未更新 bin\h.dll：无法在其旁边创建临时文件（系统错误 80：error 80）"
        "\xCE\xB4\xB8\xFC\xD0\xC2 bin\\h.dll\xA3\xBA"
        "\xCE\xDE\xB7\xA8\xD4\xDA\xC6\xE4\xC5\xD4\xB1\xDF\xB4\xB4\xBD\xA8\xC1\xD9\xCA\xB1\xCE\xC4\xBC\xFE"
        "\xA3\xA8\xCF\xB5\xCD\xB3\xB4\xED\xCE\xF3 80\xA3\xBA"
        "error 80\xA3\xA9",
        kKept + "bin\\i.dll" + kColon + zipmsg::kInflateFailed,
        // "未更新 bin\k.dll：无法替换旧文件（系统错误 5：Access is denied.）"
        "\xCE\xB4\xB8\xFC\xD0\xC2 bin\\k.dll\xA3\xBA"
        "\xCE\xDE\xB7\xA8\xCC\xE6\xBB\xBB\xBE\xC9\xCE\xC4\xBC\xFE\xA3\xA8\xCF\xB5\xCD\xB3\xB4\xED\xCE\xF3 5\xA3\xBA"
        "Access is denied.\xA3\xA9",
        // "已更新 bin\m.dll（5 字节）"
        "\xD2\xD1\xB8\xFC\xD0\xC2 bin\\m.dll\xA3\xA8"
        "5 \xD7\xD6\xBD\xDA\xA3\xA9",
        // "已删除更新包 bin\a.zpk"
        "\xD2\xD1\xC9\xBE\xB3\xFD\xB8\xFC\xD0\xC2\xB0\xFC bin\\a.zpk",
        kept + "b.zpk",
        kept + "c.zpk",
        kept + "d.zpk",
        kept + "f.zpk",
        kept + "g.zpk",
        kept + "h.zpk",
        kept + "i.zpk",
        kept + "k.zpk",
        // "无法删除更新包 bin\m.zpk（系统错误 5：Access is denied.）"
        "\xCE\xDE\xB7\xA8\xC9\xBE\xB3\xFD\xB8\xFC\xD0\xC2\xB0\xFC bin\\m.zpk\xA3\xA8\xCF\xB5\xCD\xB3\xB4\xED\xCE\xF3 "
        "5\xA3\xBA"
        "Access is denied.\xA3\xA9",
        // "结束：已更新 2 个，未更新 8 个，跳过 2 个，用时 1550 毫秒": the brief holds on c.dll were waited out.
        "\xBD\xE1\xCA\xF8\xA3\xBA\xD2\xD1\xB8\xFC\xD0\xC2 2 \xB8\xF6\xA3\xAC\xCE\xB4\xB8\xFC\xD0\xC2 8 \xB8\xF6\xA3\xAC"
        "\xCC\xF8\xB9\xFD 2 \xB8\xF6\xA3\xAC\xD3\xC3\xCA\xB1 1550 \xBA\xC1\xC3\xEB",
    };
    EXPECT_EQ(linesOf(log.text()), expected);
}

// A list that a parser error, a run of zero bytes or a cut-off end stops
// part-way: the log says it is damaged and from which line, names the
// destinations the damaged part lists, and the sound part is applied.
TEST(UpdateLog, ADamagedListIsLoggedAsDamagedWithWhatItDidNotRead) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<preUpd><flist>\n"
                             "<file dstPath=\"bin\\a.dll\"/>\n";
    const std::string tail = "<file dstPath=\"bin\\d.dll\"/>\n</flist></preUpd>\n";
    const struct {
        const char* name;
        std::string list;
        std::size_t line;
        // Destinations found in the damaged part, in their order there. With the duplicate
        // attribute, the first value is applied while the second lands here. A list of nothing but
        // zero bytes names none.
        std::vector<std::string> notRead;
        std::vector<std::string> applied;
    } cases[] = {
        {"a run of zero bytes",
         head + "<file dstPath=\"bin\\b.dll\"/>\n" + std::string(512, '\0') + "<file dstPath=\"bin\\c.dll\"/>\n" + tail,
         5, {"bin\\c.dll", "bin\\d.dll"}, {"bin\\a.dll", "bin\\b.dll"}},
        {"a duplicate attribute",
         head + "<file dstPath=\"bin\\b.dll\" dstPath=\"bin\\c.dll\"/>\n" + tail,
         4, {"bin\\c.dll", "bin\\d.dll"}, {"bin\\a.dll", "bin\\b.dll"}},
        {"a cut-off end", head + "<file dstPath=\"bin\\b.dll\"/>\n<file dstPath=\"bin\\c.dll\"", 5,
         {"bin\\c.dll"}, {"bin\\a.dll", "bin\\b.dll"}},
        {"all of it zero bytes", std::string(4096, '\0'), 1, {}, {}},
    };
    // "更新列表已损坏：从第 "
    const std::string damaged = "\xB8\xFC\xD0\xC2\xC1\xD0\xB1\xED\xD2\xD1\xCB\xF0\xBB\xB5\xA3\xBA\xB4\xD3\xB5\xDA ";
    // " 行起无法读取，只应用此前列出的文件"
    const std::string damagedEnd =
        " \xD0\xD0\xC6\xF0\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xA3\xAC\xD6\xBB\xD3\xA6\xD3\xC3\xB4\xCB\xC7\xB0\xC1\xD0"
        "\xB3\xF6\xB5\xC4\xCE\xC4\xBC\xFE";
    // "：位于更新列表损坏处之后，未能读取"
    const std::string notReadEnd =
        "\xA3\xBA\xCE\xBB\xD3\xDA\xB8\xFC\xD0\xC2\xC1\xD0\xB1\xED\xCB\xF0\xBB\xB5\xB4\xA6\xD6\xAE\xBA\xF3\xA3\xAC"
        "\xCE\xB4\xC4\xDC\xB6\xC1\xC8\xA1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        for (const char* name : {"a", "b", "c", "d"}) {
            platform.putFile(std::string("C:\\Game\\bin\\") + name + ".dll", "old");
            platform.putFile(std::string("C:\\Game\\bin\\") + name + ".zpk",
                             package({{std::string(name) + ".dll", "new"}}));
        }
        platform.putFile("C:\\Game\\bin\\preUpd.xml", c.list);
        UpdateLog log(platform);
        PreUpdateOptions options;
        options.report = &log;
        applyPreUpdate(platform, options);
        // A damaged list is reported in the log alone and does not stop the run with an error box.
        EXPECT_TRUE(platform.boxes.empty());

        const std::vector<std::string> lines = linesOf(log.text());
        ASSERT_GE(lines.size(), 2 + c.notRead.size());
        EXPECT_EQ(lines[1], damaged + std::to_string(c.line) + damagedEnd);
        for (std::size_t i = 0; i < c.notRead.size(); ++i) EXPECT_EQ(lines[2 + i], kKept + c.notRead[i] + notReadEnd);
        // The damage line takes the place of the usual one, so a damaged list must not also be
        // logged as loaded.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kListLoaded), 0);
        for (const char* name : {"a", "b", "c", "d"}) {
            const std::string dstPath = std::string("bin\\") + name + ".dll";
            const bool applied = std::count(c.applied.begin(), c.applied.end(), dstPath) > 0;
            EXPECT_EQ(platform.contentOf("C:\\Game\\" + dstPath), applied ? "new" : "old") << dstPath;
            // A package is deleted only when its file was applied. Those named in the damaged part
            // keep theirs, so a later run with a sound list can still use them.
            EXPECT_EQ(platform.exists("C:\\Game\\bin\\" + std::string(name) + ".zpk"), !applied) << dstPath;
        }
    }
}

// `text` with the number in this process's ids of files beside a
// destination (".1234-17.") made plain (".1234-N."): it counts every such
// file the process made so far.
std::string withPlainIds(std::string text) {
    // Searches on from just behind the match, because the replaced text still contains ".1234-"
    // and a search from the same place would find it again without end.
    for (std::string::size_type at = text.find(".1234-"); at != std::string::npos; at = text.find(".1234-", at + 1)) {
        // Six is the length of ".1234-". Only the digits after it are replaced, so
        // "g.dll.1234-17.inuse" becomes "g.dll.1234-N.inuse", while names with another process's
        // id stay as they are.
        std::string::size_type end = at + 6;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        text.replace(at + 6, end - at - 6, "N");
    }
    return text;
}

// Follows a file in use from the writer's result to the log's wording: who held it, whether the
// old file still lies there under its .inuse name, and whether the package was deleted or kept.
TEST(UpdateLog, FilesInUseAreToldWithWhoHeldThemAndWhatBecameOfTheirOldFiles) {
    // "已更新 <path>（3 字节）：", "未更新 <path>：", "已删除更新包 <path>", "保留更新包 <path>"
    const auto applied = [](const std::string& path) {
        // The literal is split before the 3 because a hexadecimal escape takes in every hex digit
        // that follows: written together, "\xA8" and "3" would be read as one escape that is too
        // large. The 3 is the length of "new".
        return "\xD2\xD1\xB8\xFC\xD0\xC2 " + path + "\xA3\xA8" "3 \xD7\xD6\xBD\xDA\xA3\xA9\xA3\xBA";
    };
    const auto kept = [](const std::string& path) { return kKept + path + kColon; };
    const auto deleted = [](const std::string& path) { return "\xD2\xD1\xC9\xBE\xB3\xFD\xB8\xFC\xD0\xC2\xB0\xFC " + path; };
    const auto left = [](const std::string& path) { return "\xB1\xA3\xC1\xF4\xB8\xFC\xD0\xC2\xB0\xFC " + path; };
    // "（系统错误 <code>：<text>）"
    const auto system = [](uint32_t code) {
        // The code and its text are those the fake platform gives for that error, so the
        // expectation follows the platform's wording.
        return "\xA3\xA8\xCF\xB5\xCD\xB3\xB4\xED\xCE\xF3 " + std::to_string(code) + "\xA3\xBA" +
               FakePlatform::errorText(code) + "\xA3\xA9";
    };
    const std::string dll = "C:\\Game\\bin\\g.dll", own = "C:\\Game\\launcher.exe";
    const struct {
        const char* name;
        std::string listed;
        void (*arrange)(FakePlatform&);
        std::vector<std::string> lines;  // between the list's line and the closing one
    } cases[] = {
        {"a library another program has loaded", "bin\\g.dll",
         [](FakePlatform& p) { p.holdAsImage("C:\\Game\\bin\\g.dll"); },
         {applied("bin\\g.dll") + messages::kOldFileHeldByAnother,
          messages::setAsideStillHeld("bin\\g.dll.1234-N.inuse"), deleted("bin\\g.zpk")}},
        {"the launcher itself", "launcher.exe", [](FakePlatform& p) { p.holdAsImage(p.moduleFile); },
         {applied("launcher.exe") + messages::kOldFileIsTheLauncher,
          messages::setAsideStillHeld("launcher.exe.1234-N.inuse"), deleted("launcher.zpk")}},
        {"an old file deleted at once", "bin\\g.dll",
         [](FakePlatform& p) { p.holdSharingDelete("C:\\Game\\bin\\g.dll"); },
         {applied("bin\\g.dll") + messages::kOldFileHeldByAnother, deleted("bin\\g.zpk")}},
        {"the launcher itself, held so that it cannot be renamed", "launcher.exe",
         [](FakePlatform& p) { p.holdBriefly(p.moduleFile, 1000); },
         {kept("launcher.exe") + messages::kOwnProgramNotReplaced + system(FakePlatform::kSharingViolation),
          left("launcher.zpk")}},
        {"a holder that allows no renaming", "bin\\g.dll",
         [](FakePlatform& p) { p.holdBriefly("C:\\Game\\bin\\g.dll", 1000); },
         {kept("bin\\g.dll") +
              "\xCE\xC4\xBC\xFE\xD5\xFD\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2\xCA\xB9\xD3\xC3" +  // "文件正被其他程序使用"
              system(FakePlatform::kSharingViolation),
          left("bin\\g.zpk")}},
        {"neither the new file nor the old one can be moved in", "bin\\g.dll",
         [](FakePlatform& p) {
             // All three are needed to lose the target: the hold makes the writer move the old
             // file aside, the second line refuses the new file, and the third refuses the move
             // back.
             p.holdSharingDelete("C:\\Game\\bin\\g.dll");
             p.failOn(Call::Replace, "C:\\Game\\bin\\g.dll");
             p.failOn(Call::Rename, "C:\\Game\\bin\\g.dll.");
         },
         {kept("bin\\g.dll") + messages::newFileNotMovedIn("bin\\g.dll.1234-N.inuse") +
              system(FakePlatform::kAccessDenied),
          left("bin\\g.zpk")}},
        {"a later start after a replace cut off between its moves", "bin\\g.dll",
         [](FakePlatform& p) {
             // Sets up by hand what a run leaves when it ends between its two moves: no target,
             // the old bytes under .inuse and the new ones under .part, both with the id 7-8. The
             // package is removed too, so the list has nothing more to apply and the log shows
             // only the repair.
             p.deleteFile("C:\\Game\\bin\\g.dll", xPathEncoding::Gbk);
             p.deleteFile("C:\\Game\\bin\\g.zpk", xPathEncoding::Gbk);
             p.putFile("C:\\Game\\bin\\g.dll.7-8.inuse", "old");
             p.putFile("C:\\Game\\bin\\g.dll.7-8.part", "new");
         },
         {messages::interruptedReplaceRestored("bin\\g.dll", true),
          messages::setAsideRemoved("bin\\g.dll.7-8.inuse"),
          // "已跳过 bin\g.dll：没有更新包"
          "\xD2\xD1\xCC\xF8\xB9\xFD bin\\g.dll\xA3\xBA\xC3\xBB\xD3\xD0\xB8\xFC\xD0\xC2\xB0\xFC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        const std::string path = "C:\\Game\\" + c.listed;
        const std::string name = path.substr(path.find_last_of('\\') + 1);
        platform.putFile(path, "old");
        // Cuts off the four characters of ".dll" or ".exe", so the package lies beside its target:
        // launcher.exe is updated from C:\Game\launcher.zpk and not from the bin folder.
        platform.putFile(path.substr(0, path.size() - 4) + ".zpk", package({{name, "new"}}));
        platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList({c.listed}));
        // Comes after the files are planted, since the cases hold these files or delete them
        // again.
        c.arrange(platform);
        UpdateLog log(platform);
        PreUpdateOptions options;
        options.report = &log;
        options.removeLeftovers = true;
        applyPreUpdate(platform, options);
        const std::vector<std::string> lines = linesOf(withPlainIds(log.text()));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], kListLoaded);
        // finish() is not called here, so the text stops after the last event and the comparison
        // can run to the end of the lines.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.lines);
    }
}

TEST(UpdateLog, EachReRunAppendsItsLinesToTheFile) {
    FakePlatform platform;
    // The quoted argument makes this a re-run, the kind of start in which the launcher applies the
    // list and writes the log.
    platform.commandLineText = "C:\\Game\\launcher.exe \"reRun prcId=777 -rerun 777\"";
    platform.putFile("C:\\Game\\bin\\a.dll", "old");
    platform.putFile("C:\\Game\\bin\\a.zpk", package({{"a.dll", "new"}}));
    platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList({"bin\\a.dll"}));
    EXPECT_EQ(runLauncher(platform), 0);
    // Moves the clock on by two seconds so that the second header can be told from the first. The
    // expected header reuses the text after the first 22 characters, which are the bracketed time
    // and the space behind it.
    platform.now.second = 9;
    EXPECT_EQ(runLauncher(platform), 0);
    // The second run finds the package gone.
    const std::vector<std::string> expected = {
        kHeader,
        kListLoaded,
        // "已更新 bin\a.dll（3 字节）"
        "\xD2\xD1\xB8\xFC\xD0\xC2 bin\\a.dll\xA3\xA8"
        "3 \xD7\xD6\xBD\xDA\xA3\xA9",
        "\xD2\xD1\xC9\xBE\xB3\xFD\xB8\xFC\xD0\xC2\xB0\xFC bin\\a.zpk",  // "已删除更新包 bin\a.zpk"
        // "结束：已更新 1 个，未更新 0 个，跳过 0 个，用时 0 毫秒"
        "\xBD\xE1\xCA\xF8\xA3\xBA\xD2\xD1\xB8\xFC\xD0\xC2 1 \xB8\xF6\xA3\xAC\xCE\xB4\xB8\xFC\xD0\xC2 0 \xB8\xF6\xA3\xAC"
        "\xCC\xF8\xB9\xFD 0 \xB8\xF6\xA3\xAC\xD3\xC3\xCA\xB1 0 \xBA\xC1\xC3\xEB",
        "[2024-05-06 13:45:09] " + kHeader.substr(22),
        kListLoaded,
        // "已跳过 bin\a.dll：没有更新包"
        "\xD2\xD1\xCC\xF8\xB9\xFD bin\\a.dll\xA3\xBA\xC3\xBB\xD3\xD0\xB8\xFC\xD0\xC2\xB0\xFC",
        // "结束：已更新 0 个，未更新 0 个，跳过 1 个，用时 0 毫秒"
        "\xBD\xE1\xCA\xF8\xA3\xBA\xD2\xD1\xB8\xFC\xD0\xC2 0 \xB8\xF6\xA3\xAC\xCE\xB4\xB8\xFC\xD0\xC2 0 \xB8\xF6\xA3\xAC"
        "\xCC\xF8\xB9\xFD 1 \xB8\xF6\xA3\xAC\xD3\xC3\xCA\xB1 0 \xBA\xC1\xC3\xEB",
    };
    // The second run adds its own header, lines and totals below those of the first, whose lines
    // stay unchanged.
    EXPECT_EQ(linesOf(platform.contentOf(kLog)), expected);
    // Neither the lock file nor a temporary file of the log may stay behind. The listing gives the
    // names in lower case.
    EXPECT_EQ(platform.filesUnder("C:\\Game\\bin"),
              (std::vector<std::string>{"a.dll", "preupd.log", "preupd.xml"}));
}

// "结束：已更新 0 个，未更新 0 个，跳过 0 个，用时 0 毫秒"
const std::string kNothingDone =
    "\xBD\xE1\xCA\xF8\xA3\xBA\xD2\xD1\xB8\xFC\xD0\xC2 0 \xB8\xF6\xA3\xAC\xCE\xB4\xB8\xFC\xD0\xC2 0 \xB8\xF6\xA3\xAC"
    "\xCC\xF8\xB9\xFD 0 \xB8\xF6\xA3\xAC\xD3\xC3\xCA\xB1 0 \xBA\xC1\xC3\xEB";

TEST(UpdateLog, AListThatCannotBeLoadedIsLoggedAndTheLockGivenUpBeforeTheBoxIsShown) {
    // Looks at the log and the lock at the moment the box appears. Checking after runLauncher()
    // returns could not show the order, as both would be settled by then.
    struct : FakePlatform {
        std::string logAtBox;
        bool lockFreeAtBox = false;
        void showErrorBox(const std::string& text, const std::string& caption) override {
            logAtBox = contentOf(kLog);
            // Asks for the lock without waiting, and the returned lock is given up again at the
            // end of this statement. A box stays open until someone closes it, so a lock still
            // held here would keep other launchers waiting for just as long.
            lockFreeAtBox = lockFile("C:\\Game\\bin\\preUpd.lock", xPathEncoding::Gbk, 0, nullptr) != nullptr;
            FakePlatform::showErrorBox(text, caption);
        }
    } platform;
    platform.commandLineText = "C:\\Game\\launcher.exe \"reRun prcId=777 -rerun 777\"";
    // An empty file exists but holds no list, which leads to the line about the failed loading and
    // to one error box.
    platform.putFile("C:\\Game\\bin\\preUpd.xml", "");
    EXPECT_EQ(runLauncher(platform), 0);
    ASSERT_EQ(platform.boxes.size(), 1u);
    const std::vector<std::string> expected = {
        kHeader,
        kListNotLoaded,
        // "结束：已更新 0 个，未更新 0 个，跳过 0 个，用时 0 毫秒"
        "\xBD\xE1\xCA\xF8\xA3\xBA\xD2\xD1\xB8\xFC\xD0\xC2 0 \xB8\xF6\xA3\xAC\xCE\xB4\xB8\xFC\xD0\xC2 0 \xB8\xF6\xA3\xAC"
        "\xCC\xF8\xB9\xFD 0 \xB8\xF6\xA3\xAC\xD3\xC3\xCA\xB1 0 \xBA\xC1\xC3\xEB",
    };
    EXPECT_EQ(linesOf(platform.logAtBox), expected);
    // Nothing is written once the box is shown, so ending the program while the box is open loses
    // no log lines.
    EXPECT_EQ(platform.contentOf(kLog), platform.logAtBox);
    EXPECT_TRUE(platform.lockFreeAtBox);
}

TEST(UpdateLog, NoLogWithoutABinFolderAndALockWaitThatRunsOutIsLogged) {
    {
        FakePlatform platform;
        platform.commandLineText = "C:\\Game\\launcher.exe \"reRun prcId=777 -rerun 777\"";
        EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
        EXPECT_EQ(platform.boxes.size(), 1u);
        // The log is no reason to create the bin folder: without one the run shows its box and
        // leaves the disk as it was.
        EXPECT_FALSE(platform.exists("C:\\Game\\bin"));
    }
    FakePlatform platform;
    platform.commandLineText = "C:\\Game\\launcher.exe \"reRun prcId=777 -rerun 777\"";
    platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList({"bin\\a.dll"}));
    // Kept in a variable so that the lock stays held for the whole run. The launcher waits its
    // full 30000 milliseconds, logs that and applies nothing.
    const std::unique_ptr<xFileLock> other =
        platform.lockFile("C:\\Game\\bin\\preUpd.lock", xPathEncoding::Gbk, 0, nullptr);
    ASSERT_TRUE(other);
    EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
    const std::vector<std::string> expected = {
        kHeader,
        // "另一个启动器正在应用更新列表，等待 30000 毫秒后仍未结束：本次未应用任何文件"
        "\xC1\xED\xD2\xBB\xB8\xF6\xC6\xF4\xB6\xAF\xC6\xF7\xD5\xFD\xD4\xDA\xD3\xA6\xD3\xC3\xB8\xFC\xD0\xC2\xC1\xD0\xB1\xED"
        "\xA3\xAC\xB5\xC8\xB4\xFD 30000 \xBA\xC1\xC3\xEB\xBA\xF3\xC8\xD4\xCE\xB4\xBD\xE1\xCA\xF8\xA3\xBA\xB1\xBE\xB4\xCE\xCE\xB4"
        "\xD3\xA6\xD3\xC3\xC8\xCE\xBA\xCE\xCE\xC4\xBC\xFE",
        kNothingDone,
    };
    EXPECT_EQ(linesOf(platform.contentOf(kLog)), expected);
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\preUpd.xml"), fileList({"bin\\a.dll"}));
}

// Control bytes, and bytes that do not form a GBK character, are written as \x and two hex digits.
// Whole two-byte characters pass unchanged even if the second byte looks like ASCII, such as the
// 0x5C of a backslash. Working byte by byte without regard to pairs would break those characters.
TEST(UpdateLog, EachLineIsOneEventInGbk) {
    const struct {
        std::string field, logged;
    } cases[] = {
        {"a\r\n[2024-01-01 00:00:00] forged", "a\\x0D\\x0A[2024-01-01 00:00:00] forged"},
        {"tab\there\x7F", "tab\\x09here\\x7F"},
        {"\xFF\x30 \x80 \xD6", "\\xFF0 \\x80 \\xD6"},   // no GBK character
        {"\xD6\x0A", "\\xD6\\x0A"},                  // a lead byte before a line feed
        {"\xD6\xD0\xDF\x5C\xE6\x49", "\xD6\xD0\xDF\x5C\xE6\x49"},  // 中運鍵 stay whole
    };
    for (const auto& c : cases) EXPECT_EQ(escapedLogLine(c.field), c.logged) << c.field;

    FakePlatform platform;
    UpdateLog log(platform);
    // The path carries a line end followed by the start of a believable log line. It must come out
    // as one line, so the text has two in all: the header and this event.
    log.passedOver("bin\\a.dll\r\n" + kKept + "bin\\b.dll", PreUpdateSkip::NoPackage);
    EXPECT_EQ(linesOf(log.text()).size(), 2u) << log.text();
}

// While the text is over the limit, everything up to the first line end at or after its middle is
// dropped. In the case "one over", 15 bytes exceed 14; the middle, byte 7, lies in "two", so the
// text goes on at byte 10 with "six". If no line end follows the middle, nothing is kept, since
// the rest would be part of a line.
TEST(UpdateLog, TheOlderHalfIsDroppedAtALineEnd) {
    const struct {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string kept;
    } cases[] = {
        {"within the limit", "one\r\ntwo\r\n", 10, "one\r\ntwo\r\n"},
        {"one over", "one\r\ntwo\r\nsix\r\n", 14, "six\r\n"},
        {"the line across the middle goes too", "aaaa\nbb\ncc\ndddd\n", 15, "dddd\n"},
        {"halved twice", std::string(40, 'x') + "\n" + std::string(10, 'y') + "\nlast\n", 12, "last\n"},
        {"no line end past the middle", "a\n" + std::string(30, 'z'), 20, ""},
        {"empty", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boundedLogText(c.text, c.limit), c.kept);
    }
}

// Old logs near and far past the limit, then one run's lines: the file
// never passes the limit, holds the run whole, and begins with a whole line.
TEST(UpdateLog, TheFileStaysWithinItsLimit) {
    // Nothing, just under the limit, exactly at it, and far beyond it. Fifty lines of a run take
    // more than 100 bytes, so even the second size goes over once they are added.
    for (const std::size_t oldSize : {std::size_t(0), kUpdateLogLimit - 100, kUpdateLogLimit, 4 * kUpdateLogLimit}) {
        SCOPED_TRACE(oldSize);
        FakePlatform platform;
        std::string old;
        for (unsigned i = 0; old.size() < oldSize; ++i) old += "old line " + unsignedToText(i) + "\r\n";
        old.resize(oldSize);
        // resize() may have cut the last line short. This gives the text a proper ending again
        // without changing its length, which the sizes above depend on.
        if (!old.empty()) old.replace(old.size() - 2, 2, "\r\n");
        platform.putFile(kLog, old);
        UpdateLog log(platform);
        for (int i = 0; i < 50; ++i) log.applied("bin\\file" + std::to_string(i) + ".dll", 100);
        log.finish();
        ASSERT_TRUE(log.save());
        const std::string file = platform.contentOf(kLog);
        EXPECT_LE(file.size(), kUpdateLogLimit);
        // Has to hold before the two substr() calls below, whose positions come from subtracting
        // one size from the other and would wrap around otherwise.
        ASSERT_GE(file.size(), log.text().size());
        EXPECT_EQ(file.substr(file.size() - log.text().size()), log.text());
        const std::string kept = file.substr(0, file.size() - log.text().size());
        if (oldSize + log.text().size() <= kUpdateLogLimit) {
            EXPECT_EQ(kept, old);
        } else {
            // A whole line of the old log's newer part.
            EXPECT_EQ(kept.compare(0, 9, "old line "), 0) << kept.substr(0, 30);
            // The part that is kept has to be the unbroken end of the old log and start right
            // after a line end; the 2 is the length of that CR LF.
            EXPECT_EQ(old.find("\r\n" + kept), old.size() - kept.size() - 2);
            // Guards against dropping far more than the limit asks for, which the checks above
            // would not notice.
            EXPECT_GE(kept.size(), kUpdateLogLimit / 4);
        }
    }
}

// Ten thousand lines of more than 200 bytes each pass the limit of a single run. The lines beyond
// it are left out and counted, while the closing line is still written and its totals cover every
// file, logged or not.
TEST(UpdateLog, ARunKeepsItsFirstAndLastLinesWithinItsOwnLimit) {
    FakePlatform platform;
    UpdateLog log(platform);
    const std::string path = "data\\" + std::string(200, 'p') + ".dat";
    for (int i = 0; i < 10000; ++i) log.applied(path, 1);
    log.finish();
    const std::vector<std::string> lines = linesOf(log.text());
    // The 200 bytes leave room for the two lines that come after the limit is reached: the one
    // with the number left out and the closing one.
    EXPECT_LE(log.text().size(), kUpdateLogRunLimit + 200);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines.front(), kHeader);
    // All lines but the header, the number left out and the closing line. Together with the number
    // left out they must come to 10000. The assertion above keeps this subtraction from wrapping
    // around.
    const std::size_t logged = lines.size() - 3;
    // "另有 <n> 行超出记录上限，未记录"
    EXPECT_EQ(lines[lines.size() - 2], "\xC1\xED\xD3\xD0 " + std::to_string(10000 - logged) +
                                           " \xD0\xD0\xB3\xAC\xB3\xF6\xBC\xC7\xC2\xBC\xC9\xCF\xCF\xDE\xA3\xAC\xCE\xB4"
                                           "\xBC\xC7\xC2\xBC");
    // "结束：已更新 10000 个，未更新 0 个，跳过 0 个，用时 0 毫秒"
    EXPECT_EQ(lines.back(),
              "\xBD\xE1\xCA\xF8\xA3\xBA\xD2\xD1\xB8\xFC\xD0\xC2 10000 \xB8\xF6\xA3\xAC\xCE\xB4\xB8\xFC\xD0\xC2 0 "
              "\xB8\xF6\xA3\xAC\xCC\xF8\xB9\xFD 0 \xB8\xF6\xA3\xAC\xD3\xC3\xCA\xB1 0 \xBA\xC1\xC3\xEB");
}

// Whatever keeps the log from being written, the run is what it would have
// been without the log, and an old log is left as it was.
TEST(UpdateLog, ALogThatCannotBeWrittenChangesNothingElse) {
    const struct {
        const char* name;
        // Applied after the sound setup below. In the disk full case, the 3 bytes of space are
        // just enough for the new a.dll, whose content is "new", and leave none for the log.
        void (*arrange)(FakePlatform&);
    } cases[] = {
        {"no temporary file", [](FakePlatform& p) { p.failOn(Call::CreateFile, kLog); }},
        {"disk full after the apply", [](FakePlatform& p) { p.diskSpace = 3; }},
        {"log is read-only", [](FakePlatform& p) { p.setReadOnly(kLog); }},
        {"old log cannot be read", [](FakePlatform& p) { p.failOn(Call::OpenFile, kLog); }},
        {"log cannot be replaced", [](FakePlatform& p) { p.failOn(Call::Replace, kLog); }},
        {"log is a folder",
         [](FakePlatform& p) {
             p.deleteFile(kLog, xPathEncoding::Gbk);
             // Planting a file below the log's path makes that path a folder, which is why the old
             // log has to be deleted first.
             p.putFile(kLog + "\\inside", "inside");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.commandLineText = "C:\\Game\\launcher.exe \"reRun prcId=777 -rerun 777 -url u1\"";
        platform.putFile("C:\\Game\\bin\\a.dll", "old");
        platform.putFile("C:\\Game\\bin\\a.zpk", package({{"a.dll", "new"}}));
        platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList({"bin\\a.dll"}));
        platform.putFile(kLog, "an older run\r\n");
        c.arrange(platform);
        // Read after the case is arranged and not before, because the folder case has already
        // removed the old log by then.
        const std::string before = platform.contentOf(kLog);
        EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "new");
        EXPECT_FALSE(platform.exists("C:\\Game\\bin\\a.zpk"));
        // The launcher still goes on to start the next program, with the same arguments it would
        // pass if the log had been written.
        ASSERT_EQ(platform.starts.size(), 1u);
        EXPECT_EQ(platform.starts[0].commandLine, "C:\\Game\\bin\\ZorPatch.dat \"-url u1\"");
        EXPECT_TRUE(platform.boxes.empty());
        EXPECT_EQ(platform.contentOf(kLog), before);
        // The log's own temporary file must be cleaned up as well when the log cannot be put in
        // place.
        for (const std::string& file : platform.filesUnder("C:\\Game\\bin"))
            EXPECT_EQ(file.find(".part"), std::string::npos) << file;
    }
}

// A cut-off log write leaves a .part file, which may be removed only under the lock: without the
// lock, it could belong to another launcher that is writing its log right now. The run itself goes
// on in both cases and logs its lines.
TEST(UpdateLog, LeftoversOfACutLogWriteAreRemovedByTheLockHolder) {
    for (const bool lockable : {true, false}) {
        SCOPED_TRACE(lockable ? "lock held" : "no lock file can be made");
        FakePlatform platform;
        platform.commandLineText = "C:\\Game\\launcher.exe \"reRun prcId=777 -rerun 777\"";
        platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList({}));
        platform.putFile("C:\\Game\\bin\\preUpd.log.77-3.part", "cut short");
        // Has the same beginning as a leftover but another ending, so it must survive even when
        // the lock is held.
        platform.putFile("C:\\Game\\bin\\preUpd.log.77-3.part.keep", "not ours");
        if (!lockable) platform.failOn(Call::Lock, "C:\\Game\\bin\\preUpd.lock");
        EXPECT_EQ(runLauncher(platform), 0);
        EXPECT_EQ(platform.exists("C:\\Game\\bin\\preUpd.log.77-3.part"), !lockable);
        EXPECT_TRUE(platform.exists("C:\\Game\\bin\\preUpd.log.77-3.part.keep"));
        const std::vector<std::string> lines = linesOf(platform.contentOf(kLog));
        ASSERT_GE(lines.size(), 3u);
        // "已删除临时文件 bin\preUpd.log.77-3.part"
        EXPECT_EQ(lines[1] == "\xD2\xD1\xC9\xBE\xB3\xFD\xC1\xD9\xCA\xB1\xCE\xC4\xBC\xFE bin\\preUpd.log.77-3.part",
                  lockable);
    }
}

}  // namespace
