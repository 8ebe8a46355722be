#pragma once
// The packages of a pre-update, read before any destination is written:
// each package once, its table kept up to a budget of records, a short
// package's bytes kept whole up to a budget of bytes, so that the apply
// opens most packages once and its memory stays bounded however many and
// however large they are.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "os/platform.h"
#include "update/listed_destinations.h"

namespace update {

// A package named by the list: read once, and deleted at the end when every
// destination it serves was replaced.
struct PackageUse {
    std::string path;
    std::string listed;  // as the list spells its first destination
    std::unique_ptr<xZipArchive> archive;
    bool allReplaced = true;
};

// A destination to write, and its package (null: none was found).
struct Item {
    const Destination* destination;
    PackageUse* package;
};

// The packages of an apply and the destinations they serve.
struct ApplyPlan {
    std::vector<std::unique_ptr<PackageUse>> packages;  // found, in the order of their first destination
    // A package's destinations together, in that order; those of a package
    // that is missing, with no package.
    std::vector<std::vector<Item>> groups;
    uint64_t bytesToWrite = 0;  // the sizes of the entries the apply will try
};

// Every package's table, read before the first entry inflates so that the
// progress knows the bytes to come: each package once, by the file it is
// (its name key). Tables are kept up to a budget of records; a package beyond it
// lets its table go and reads it again when its destinations are written
// (archiveOf), so that many large tables never take more memory than the
// budget and one table.
ApplyPlan readPackages(const std::vector<Destination>& destinations, xPlatform& platform);

// The reader of `package`. A table let go for the budget is read again; the
// one read again last (`reloaded`) stays until another is needed.
xZipArchive& archiveOf(PackageUse& package, PackageUse*& reloaded, xPlatform& platform);

}  // namespace update
