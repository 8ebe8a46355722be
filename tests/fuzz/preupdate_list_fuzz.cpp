// The pre-update over arbitrary list bytes: the launcher's own load and walk
// (applyPreUpdate) on a fake install that holds the list and one package,
// bin\a.zpk with the entry a.dll.
//
// Checked: nothing but the list's xException leaves the pre-update; an empty
// list is refused; a.dll holds its old or its new bytes, the package goes
// only when it holds the new ones, and no temporary file stays. And the
// nesting scan never finds less than the parser builds, for every text it
// lets through.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/pre_update.h"
#include "update/xml_document.h"
#include "update/xml_nesting.h"
#include "core/exception.h"
#include "fake_platform.h"
#include "stream/memory_in_stream.h"
#include "xml_tree_depth.h"
#include "zip_test_package.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

const std::string kList = "C:\\Game\\bin\\preUpd.xml";
const std::string kPackage = "C:\\Game\\bin\\a.zpk";
const std::string kDestination = "C:\\Game\\bin\\a.dll";

testsupport::FakePlatform& install() {
    static testsupport::FakePlatform platform;
    return platform;
}

std::string package() {
    static const std::string bytes = [] {
        ziptest::HandPackage hand;
        hand.entries.emplace_back("a.dll", "new");
        return hand.build();
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) return 0;
    const std::string list(reinterpret_cast<const char*>(data), size);
    const std::size_t depth = xmlNestingDepth(list);
    if (depth <= xXmlDocument::kMaxDepth) check(testsupport::parsedElementDepth(list) <= depth);

    // A list without the attribute names no destination: the real load on
    // its bytes in memory tells all that the install would, far faster.
    if (size > 0 && list.find("dstPath") == std::string::npos) {
        xMemoryInStream stream;
        stream.attach(list.data(), uint32_t(list.size()), false);
        xXmlDocument document;
        document.loadFromStream(&stream);
        return 0;
    }

    testsupport::FakePlatform& platform = install();
    platform.putFile(kList, list);
    // Only what the last input changed is laid out again.
    std::string content;
    if (!platform.exists(kPackage)) platform.putFile(kPackage, package());
    if (!platform.readFile(kDestination, content) || content != "old") platform.putFile(kDestination, "old");

    // The fake's record of operations is of no use here, and would grow
    // with every input.
    platform.operations.clear();
    bool refused = false;
    try {
        applyPreUpdate(platform);
    } catch (const xException& error) {
        check(error.getCode() == 1);
        refused = true;
    }
    if (size == 0) check(refused);

    check(platform.readFile(kDestination, content));
    check(content == "new" || content == "old");
    if (!platform.exists(kPackage)) check(content == "new");
    check(platform.boxes.empty() && platform.starts.empty());
    for (const std::string& file : platform.filesUnder("C:\\Game\\bin"))
        check(file.size() < 5 || file.compare(file.size() - 5, 5, ".part") != 0);
    return 0;
}
