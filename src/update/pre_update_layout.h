#pragma once
// How a pre-update lies in an install: what `zpk stage` lays out and what the
// launcher's re-run applies.
//
// - The list is "bin\preUpd.xml" in the install (the launcher's directory).
//   It names each destination in the "dstPath" attribute of a "file"
//   element inside the "flist" element under the root; the launcher reads
//   the root whatever its name, the first "flist" under it, and every
//   "file" of that "flist". A dstPath is GBK, relative to the install,
//   its elements separated by backslashes.
// - The new content of a destination lies in the package beside it (the
//   destination's path with the extension of its last element replaced by
//   ".zpk"), in the entry named like the destination.
// - A destination whose last element has no dot is taken for a folder, so
//   no file is replaced for it; one named like a package would be taken
//   for the package of another destination.
//
// Paths and names here are GBK, read by character (gbk_names.h).
#include <string>
#include <vector>

#include "core/file_names.h"

// The list's own name, relative to the install: kPreUpdateListPath
// (core/file_names.h).

// The names in the list that its reader looks for, and the root's name as
// the list is written.
inline constexpr char kPreUpdateRootElement[] = "preUpd";
inline constexpr char kPreUpdateListElement[] = "flist";
inline constexpr char kPreUpdateFileElement[] = "file";
inline constexpr char kPreUpdatePathAttribute[] = "dstPath";

// The extension of every package.
inline constexpr char kPackageExtension[] = ".zpk";

// The package of the destination at `path` (relative or full): `path` with
// the extension of its last element replaced by ".zpk" (stripExtension, so
// a dot in a folder's name is no extension).
std::string packagePathOf(const std::string& path);

// Whether the launcher takes the destination at `path` for a folder: its
// last element has no dot, so normalizePath ends it with a separator.
bool isTakenForFolder(const std::string& path);

// Whether a file name ends in ".zpk" in any case of A-Z.
bool hasPackageExtension(const std::string& name);

// The list naming `destinations`, in their order, each escaped for an XML
// attribute. One line per element: the declaration (encoding GBK), the root,
// the "flist", one "file" per destination, and the two closing tags.
std::string preUpdateListText(const std::vector<std::string>& destinations);

// The destinations of a text that preUpdateListText made, exactly as it
// makes it; false for any other text (then `destinations` means nothing).
bool parsePreUpdateListText(const std::string& text, std::vector<std::string>& destinations);
