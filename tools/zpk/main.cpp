// zpk: the publishers' package tool. It makes packages, looks into them, and
// lays them out in an install for the launcher's next re-run, with the same
// library code that the launcher reads them with.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "commands.h"
#include "console.h"

namespace zpk {

namespace {

// The text is written as it stands, with no conversion for the terminal, so it keeps to ASCII.
// Options and defaults are told here and again in the help of each command in kCommands: the
// default level 6, for one, stands here and under both pack and stage. A change to one has to be
// made in the others too.
const char* const kHelp =
    "zpk - make, check and stage update packages (.zpk)\n"
    "\n"
    "Usage:\n"
    "  zpk pack [OPTIONS] OUT.zpk [-n NAME] FILE...\n"
    "  zpk list PKG\n"
    "  zpk extract PKG [-C DIR] [-j N] [NAME...]\n"
    "  zpk verify PKG\n"
    "  zpk stage [OPTIONS] INSTALL_DIR NEW_FILES_DIR\n"
    "  zpk --help | zpk COMMAND --help\n"
    "\n"
    "Commands:\n"
    "  pack     Write the FILEs into a new package OUT.zpk, in the order given.\n"
    "           Each entry is named like its file unless -n NAME comes before it.\n"
    "  list     Show every entry's size, stored size, ratio and name.\n"
    "  extract  Write the entries (all, or the NAMEs given) into DIR (default: the\n"
    "           current folder). A name that is not a plain file name is refused;\n"
    "           of entries whose names are one file, only the last is written.\n"
    "  verify   Read and inflate every entry, as the launcher does. On any fault:\n"
    "           the reader's own message and exit status 1.\n"
    "  stage    For every file under NEW_FILES_DIR, write its package beside its\n"
    "           destination at the same place in INSTALL_DIR (the destination's\n"
    "           extension replaced by .zpk; files that share that path share one\n"
    "           package), and write INSTALL_DIR/bin/preUpd.xml listing the\n"
    "           destinations, ready for the launcher's re-run. Replaces both,\n"
    "           all or nothing: on any failure the previous stage stays whole;\n"
    "           killed at any point it leaves the old stage, no list, or the new\n"
    "           stage, and the next stage of the install finishes or undoes it;\n"
    "           one stage of an install at a time.\n"
    "           Packages that the earlier list named and the new one does not\n"
    "           are removed, each named; a file where the install has a folder is\n"
    "           refused.\n"
    "           Links to files are followed; a link to a folder, a link whose target\n"
    "           is missing, a FIFO, socket or device is refused, never skipped.\n"
    "           With --changed, only files whose bytes differ from the file now at\n"
    "           their destination (and new files) are staged.\n"
    "\n"
    "Options of pack and stage:\n"
    "  -l, --level N     zlib compression level 0-9 (default 6); also -0 ... -9\n"
    "      --dir-mode N  the header's dirMode (default 1: entries belong to the\n"
    "                    folder that holds the package; 0: to a folder named\n"
    "                    after the package)\n"
    "  -j, --jobs N      compression threads (default: one per processor)\n"
    "  -n, --name NAME   (pack) the entry name of the FILE that follows\n"
    "\n"
    "Options of extract:\n"
    "  -C DIR            the folder to write into (made when missing)\n"
    "  -j, --jobs N      writer threads (default: twice the processors, 2 to 8)\n"
    "\n"
    "Entry names are plain Windows file names in GBK (code page 936): at most 127\n"
    "bytes of whole GBK characters; none of \\ / : * ? \" < > | or control\n"
    "characters; not ending in '.' or a blank; no device name (CON, PRN, AUX, NUL,\n"
    "COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$), with or without an extension, in any\n"
    "case; unique whatever their case. Names are shown, and files written, exactly\n"
    "as packed; the reader finds them ignoring the case of A-Z. Names that are one\n"
    "file are refused by pack and stage, naming both: on Windows, names that\n"
    "differ only in the case of any letter (A-Z, full-width, Greek, Cyrillic,\n"
    "accented), as the system compares them; elsewhere, the case of A-Z. Entries\n"
    "are never empty files, and files of 2 GiB or more are refused (the launcher\n"
    "reads entries whole).\n"
    "Messages are GBK; a terminal with a UTF-8 locale shows them converted.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// One row of the command table. The strings are literals that live as long as the program, which
// runningCommand relies on when it keeps a pointer to a name.
struct Command {
    const char* name;
    // Takes the platform, the whole command line and the index of the first argument after the
    // command's name, and returns the exit code of the process.
    int (*run)(xPlatform&, int, char**, int);
    // Printed with fputs, which adds no line end, so the text has to bring its own last newline.
    const char* help;
};

// Both dispatch and printCommandHelp search this table, so a new command becomes callable and gets
// its help with one row. The general text in kHelp is not built from it and needs its own lines.
// Names are compared exactly, so "Pack" is not "pack".
const Command kCommands[] = {
    {"pack", runPack,
     "Usage: zpk pack [OPTIONS] OUT.zpk [-n NAME] FILE...\n"
     "Writes the FILEs into a new package OUT.zpk, each entry named like its file\n"
     "(or NAME when -n NAME comes before it).\n"
     "  -l, --level N     zlib compression level 0-9 (default 6); also -0 ... -9\n"
     "      --dir-mode N  the header's dirMode (default 1)\n"
     "  -j, --jobs N      compression threads (default: one per processor)\n"
     "  -n, --name NAME   the entry name of the FILE that follows\n"
     "Refuses empty files, names above 127 bytes, names that are not plain file\n"
     "names, and names that are one file with another one whatever their case (on\n"
     "Windows the case of every letter, full-width, Greek and Cyrillic included;\n"
     "elsewhere of A-Z), naming both.\n"},
    {"list", runList,
     "Usage: zpk list PKG\n"
     "Shows every record's size, stored size, ratio and name, exactly as packed;\n"
     "records whose names the reader takes for one are all shown.\n"},
    {"extract", runExtract,
     "Usage: zpk extract PKG [-C DIR] [-j N] [NAME...]\n"
     "Writes the entries (all, or the NAMEs given, whatever their case) into DIR\n"
     "(default: the current folder; made when missing), each under its name exactly\n"
     "as packed, on N writer threads (-j, --jobs; default twice the processors, 2 to\n"
     "8). Entries whose names are one file (the same name twice, or names that\n"
     "differ only in case: on Windows of any letter, elsewhere of A-Z) are written\n"
     "once, from the last of them in the package, as the launcher reads it; each\n"
     "earlier one is told on standard error and left out, whatever N.\n"
     "Never writes outside DIR or to a device: a name that is not a plain Windows\n"
     "file name (a path separator, drive, '..', a device name such as NUL or COM1\n"
     "even with an extension, a trailing '.' or blank, a broken GBK character) is\n"
     "refused, and a link already in DIR under an entry's name is replaced by the\n"
     "file, never written through.\n"},
    {"verify", runVerify,
     "Usage: zpk verify PKG\n"
     "Reads and inflates every entry, as the launcher does. On any fault prints the\n"
     "reader's own message and exits with status 1.\n"},
    {"stage", runStage,
     "Usage: zpk stage [OPTIONS] INSTALL_DIR NEW_FILES_DIR\n"
     "For every file under NEW_FILES_DIR (its path below it is its destination in\n"
     "the install), writes a package beside the destination in INSTALL_DIR: the\n"
     "destination's path with its extension replaced by .zpk, holding the entry\n"
     "named like the destination; files that share a package path share the\n"
     "package. Then writes INSTALL_DIR/bin/preUpd.xml listing every destination\n"
     "(relative, with backslashes), ready for the launcher's re-run. Existing\n"
     "packages and list are replaced. A link to a file is followed (the file's\n"
     "content is staged); a link to a folder, a link whose target is missing, and\n"
     "a FIFO, socket or device under NEW_FILES_DIR are refused, never skipped, and\n"
     "so are two files that would be one destination (paths that differ only in\n"
     "case: on Windows of any letter, elsewhere of A-Z), naming both. Destinations\n"
     "whose packages would be one file share that package. A file whose destination\n"
     "is a folder in the install is refused, naming it; nothing is changed.\n"
     "The old list is taken away before any package is moved and the new one comes\n"
     "back last, so a stage killed at any point leaves the old stage whole, no list,\n"
     "or the new stage whole; a journal beside the list (bin/preUpd.xml.<pid>-<n>.plan,\n"
     "then .move) lets the next stage of the install finish or undo it and remove\n"
     "its .old, .part and .data files. A journal is read whole and checked first: one\n"
     "that names any file but the list and packages a stage lays in the install, or\n"
     "that is damaged, stops the stage, naming it, and nothing is changed; a file\n"
     "only named like one is left alone. One stage of an install runs at a time: a\n"
     "stage holds bin/zpk-stage.lock, and a second one refuses at once. Packages\n"
     "that the list this command wrote before named and the new list does not are\n"
     "removed with the same moves, each told on a line \"removed PKG: the list no\n"
     "longer names it\".\n"
     "      --changed     stage only the files whose bytes differ from the file now\n"
     "                    at their destination (new files always); the list names\n"
     "                    only those, and the count of files skipped is shown\n"
     "  -l, --level N     zlib compression level 0-9 (default 6); also -0 ... -9\n"
     "      --dir-mode N  the header's dirMode (default 1)\n"
     "  -j, --jobs N      compression threads (default: one per processor)\n"},
};

// strcmp gives 0 for equal strings, hence the negations. Since dispatch applies this to the
// arguments of every command, no command can give -h a meaning of its own before a "--".
bool isHelp(const char* arg) { return !std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"); }

}  // namespace

void printHelp() { std::fputs(kHelp, stdout); }

// Prints nothing and returns false for a name that is not in the table, which leaves the caller
// free to show the general help instead.
bool printCommandHelp(const char* command) {
    for (const Command& c : kCommands) {
        if (!std::strcmp(c.name, command)) {
            std::fputs(c.help, stdout);
            return true;
        }
    }
    return false;
}

}  // namespace zpk

namespace {

// The command at work, for the words that end it when it fails.
const char* runningCommand = "zpk";

// What is left of an exception that nothing could catch (thrown where none
// may be, or while another was leaving): the command stops with a word and
// the failure's exit code, never silently. Written without allocating: the
// exception may be the want of memory.
[[noreturn]] void stopOnUncaught() {
    // Stays in place when terminate was called with no exception at hand, or with one of a type
    // other than bad_alloc.
    const char* what = "an internal error";
    try {
        // An exception_ptr does not tell its type, so the exception is thrown again to let the
        // handlers below sort it. The catch of everything keeps it from leaving this function,
        // which runs as the terminate handler.
        if (std::exception_ptr uncaught = std::current_exception()) std::rethrow_exception(uncaught);
    } catch (const std::bad_alloc&) {
        what = "out of memory";
    } catch (...) {
    }
    // Written piece by piece, since joining the parts in a std::string could allocate. Running out
    // of memory during pack gives "zpk: pack: stopped: out of memory".
    std::fputs("zpk: ", stderr);
    std::fputs(runningCommand, stderr);
    std::fputs(": stopped: ", stderr);
    std::fputs(what, stderr);
    std::fputs("\n", stderr);
    // _Exit need not flush the streams, so the message is pushed out first.
    std::fflush(stderr);
    // A terminate handler must not return. _Exit ends the process without running destructors or
    // atexit handlers, which might rely on state that the failure left half done, and it gives the
    // tool's failure code where abort would give a signal or a code of the system's.
    std::_Exit(zpk::kFailed);
}

// Picks the command from argv[1] and returns its exit code. Help is looked for first, then the
// table, and what is left is a usage error.
int dispatch(xPlatform& platform, int argc, char** argv) {
    using namespace zpk;
    // Must come before argv[1] is used as a string: with no arguments it is a null pointer.
    if (argc < 2) return usageError("no command given");
    const char* command = argv[1];
    // "help" has no row in the table, so it has to be caught before the search below, which would
    // call it unknown.
    if (isHelp(command) || !std::strcmp(command, "help")) {
        // "zpk help list" and "zpk --help list" both show the help of list. A name that is not in
        // the table falls through to the general help, still with kOk.
        if (argc > 2 && printCommandHelp(argv[2])) return kOk;
        printHelp();
        return kOk;
    }
    for (const Command& c : kCommands) {
        if (std::strcmp(c.name, command)) continue;
        // Set before the command runs, so that main's handlers and stopOnUncaught can name it. It
        // points into the table and stays valid after dispatch has been left by an exception.
        runningCommand = c.name;
        // The whole command line is searched before the command starts, so "zpk extract a.zpk
        // --help" shows the help and extracts nothing.
        for (int i = 2; i < argc; ++i) {
            // What follows "--" is left to the command, so a file that is really named "-h" can be
            // given after it.
            if (!std::strcmp(argv[i], "--")) break;
            if (isHelp(argv[i])) {
                std::fputs(c.help, stdout);
                return kOk;
            }
        }
        // argv[0] is the program and argv[1] the command, so the command's own arguments begin at
        // 2.
        return c.run(platform, argc, argv, 2);
    }
    return usageError(std::string("unknown command '") + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before any work starts. The try block below sees only what is thrown on this
    // thread and can travel up to main; an exception that leaves a worker thread's function or a
    // noexcept function goes to this handler instead.
    std::set_terminate(stopOnUncaught);
    try {
        // defaultPlatform is called inside the try as well, so an exception from setting it up is
        // reported like one from a command.
        return dispatch(defaultPlatform(), argc, argv);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to come first or the next one
        // would take it. Building this string allocates, but by now unwinding has destroyed the
        // command's local objects. Should it throw again, the exception leaves main and ends in
        // stopOnUncaught, which needs no allocation for its message.
        zpk::printError(std::string(runningCommand) + ": stopped: out of memory");
    } catch (const std::exception& e) {
        // An exception whose type does not derive from std::exception passes both handlers and
        // ends in stopOnUncaught.
        zpk::printError(std::string(runningCommand) + ": " + e.what());
    }
    // Reached only from the two handlers, since the try block returns the command's own code.
    return zpk::kFailed;
}
