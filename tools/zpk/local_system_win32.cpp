#include "local_system.h"

#include <windows.h>
#include <io.h>

#include <algorithm>
#include <utility>

#include "entry_names.h"
#include "listing_walk.h"
#include "os/win32_code_pages.h"

namespace zpk {

namespace {

// The walk below `directory`; false with the fault's path and reason.
struct Walk : ListingWalk {
    bool folder(const std::string& directory) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return fail(directory, "cannot read this folder");
        std::vector<std::pair<std::string, DWORD>> names;
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..") names.emplace_back(name, found.dwFileAttributes);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        std::sort(names.begin(), names.end());
        for (const auto& [name, attributes] : names) {
            const std::string path = directory + "\\" + name;
            const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            prefix.push_back(name);
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                // A folder link or junction is not followed.
                if (link) return fail(path, linkFaultText(LocalKind::Folder));
                if (!folder(path)) return false;
            } else if (std::string gbk; !gbkFromLocalName(name, gbk) || !isFlatEntryName(gbk)) {
                // Opening "nul.txt" would open the device: such a name is
                // listed unopened, for the caller to refuse by its name.
                files.push_back(prefix);
            } else {
                // What the name leads to, links followed: Wine lists a FIFO
                // as a file, and a file link may lead to a folder.
                const LocalKind kind = localKind(path);
                if (link && kind != LocalKind::File) return fail(path, linkFaultText(kind));
                if (kind == LocalKind::Missing) return fail(path, "cannot be read");
                if (kind != LocalKind::File) return fail(path, "is not a regular file (a FIFO, socket or device)");
                files.push_back(prefix);
            }
            prefix.pop_back();
        }
        return true;
    }
};

}  // namespace

LocalKind localKind(const std::string& localPath) {
    // Opened for its attributes only, links followed; a folder needs the
    // backup flag to be opened at all.
    HANDLE file = CreateFileA(localPath.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LocalKind::Missing;
    LocalKind kind = LocalKind::Other;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information))
        kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? LocalKind::Folder : LocalKind::File;
    CloseHandle(file);
    return kind;
}

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

std::string consoleText(const std::string& gbk, std::FILE* stream) {
    // A console shows text in its own code page; a file or a pipe gets the
    // GBK bytes as they are.
    const UINT codePage = isTerminal(stream) ? GetConsoleOutputCP() : 0;
    if (codePage == 0 || codePage == kCodePageGbk) return gbk;
    bool ok = false;
    const std::wstring wide = widenBytes(kCodePageGbk, 0, gbk, ok);
    std::string text;
    return ok && narrowWide(codePage, wide, text, false) ? text : gbk;
}

bool gbkFromLocalName(const std::string& local, std::string& gbk) {
    return recodeBytes(GetACP(), kCodePageGbk, local, gbk);
}

bool localNameFromGbk(const std::string& gbk, std::string& local) {
    return recodeBytes(kCodePageGbk, GetACP(), gbk, local);
}

bool listFilesRecursive(const std::string& directory, std::vector<std::vector<std::string>>& files,
                        std::string& fault, std::string& reason) {
    files.clear();
    return Walk{{{}, files, fault, reason}}.folder(directory);
}

}  // namespace zpk
