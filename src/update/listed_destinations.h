#pragma once
// The destinations a pre-update list names, as the launcher reads them from
// the list's document (xml_document.h, the layout of pre_update_layout.h):
// where each one's new content lies, and what the list's damage left unread.
#include <optional>
#include <string>
#include <vector>

#include "os/platform.h"
#include "update/pre_update_report.h"
#include "update/xml_document.h"

namespace update {

// Where one listed destination's new content lies.
struct Destination {
    std::string listed;     // the list's dstPath, as given
    std::string path;       // the file to replace
    std::string entryName;  // its entry in the package, and its file name
    std::string package;    // the package beside it
    std::string key;         // the name key of `path` (xPlatform::nameKey)
    std::string packageKey;  // the name key of `package`
};

// Why a dstPath names no file the launcher may replace, None when it names
// one: a path too long to join or take apart, one that is its own package
// (replaced by its entry, then deleted as a used package, it would be
// gone), or a device (CON, NUL.dll, ...) rather than a file.
std::optional<PreUpdateSkip> locate(const std::string& dstPath, xPlatform& platform, Destination& destination);

// The destinations of the list's "file" elements, each once, by the file it
// names (its name key): a destination listed again, under any spelling of its
// name, is not applied again. What names no file the launcher may replace
// is reported and left out; so is a destination that is the package of
// another ("bin\\a.zpk." is the file bin\\a.zpk, the package of
// bin\\a.dll), which would be written, then deleted as a used package.
std::vector<Destination> listedDestinations(const TiXmlElement* list, xPlatform& platform, PreUpdateReport& report);

// That the list loaded, or where it is damaged and what its damaged part
// names that the apply did not read.
void reportLoaded(const xXmlDocument& document, const TiXmlElement* list, PreUpdateReport& report);

}  // namespace update
