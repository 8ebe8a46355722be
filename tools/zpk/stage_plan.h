#pragma once
// What `zpk stage` will write, planned before anything is: the package
// beside each destination (update/pre_update_layout.h) with its entries
// added, the destinations of the new list, and the packages of the earlier
// list that the new one no longer names. A plan that cannot be made leaves
// the install untouched.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_writer.h"
#include "compression_options.h"
#include "core/safe_file_writer.h"
#include "journaled_replace.h"

namespace zpk {

// What the command line asks.
struct StageArguments {
    CompressionOptions compression;
    std::string install, newFiles;  // local paths of two folders
    bool changedOnly = false;       // --changed
};

// One package to write.
struct Package {
    std::vector<std::string> localFolder;  // elements below the install
    std::string localFile;                 // the package's own file name
    std::string shown;                     // GBK relative path, for messages
    std::unique_ptr<xZipWriter> writer;    // its entries added
    std::unique_ptr<xSafeFileWriter> file;  // once written whole, not yet in place
};

struct StagePlan {
    std::map<std::string, Package> packages;  // by nameKey of the GBK path
    std::vector<std::string> destinations;    // GBK, backslash-separated, for the list
    std::size_t unchanged = 0;                // left out by --changed
    // The packages to remove: named by the earlier list and not by this
    // plan, as they lie in the install and as they are shown.
    std::vector<JournaledReplace::Relative> stale;
    std::vector<std::string> staleShown;
    // Packages of the earlier list reached through a link in the install
    // (a folder on their way, or they themselves): never removed, as shown.
    std::vector<std::string> staleThroughLink;
};

// Plans a package entry for each of `files` (a new file's path elements
// below stage.newFiles), the files looked at through `platform`; false
// (told) at the first file that cannot be staged.
bool planPackages(xPlatform& platform, const StageArguments& stage, const std::vector<std::vector<std::string>>& files,
                  StagePlan& plan);

// Adds to plan.stale the packages that the earlier list at `list` named and
// the plan does not, when this command wrote that list; a list of any
// other making names none that are taken for ours. A package reached
// through a link goes to plan.staleThroughLink instead: the file the link
// names lies outside the install.
void planStaleRemovals(xPlatform& platform, const std::string& list, const JournaledReplace& journal,
                       StagePlan& plan);

}  // namespace zpk
