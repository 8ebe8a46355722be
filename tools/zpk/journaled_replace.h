#pragma once
// A set of replacements recorded in a journal before anything is written, so
// that a run cut off at any point (killed, the power lost) is finished or
// undone by the next run over the same folder, and leaves no file of its own
// behind after that.
//
// The targets are paths below a root, each given as its elements. The last
// target is the one that makes the set visible (the stage's list): it is
// taken away before any other target is touched and its new file comes back
// after every other one, so a reader that goes by it sees either the old set
// whole, no set at all, or the new set whole. The others are placed (a new
// file prepared beside them) or removed.
//
// The journal lies beside the last target, "<last>.<process id>-<n>.plan"
// while the new files are written and "<last>.<same id>.move" from the first
// move on; each old file is set aside as "<target>.<same id>.old". The
// temporary files of a run are those its process made beside its targets:
// "<target>.<process id>-<digits>.part" (xSafeFileWriter) and ".data" (the
// package writer's data area). Only names of that shape, beside a target
// that a journal names, are ever removed.
//
// A run cut off while writing leaves every target as it was; recover()
// removes its temporary files. Cut off while moving: when the last target's
// new file is no longer beside it, it had been moved in, and recover()
// removes the old files set aside (finishes); otherwise every old file is
// moved back, a target that had none is removed again, and the last target
// comes back last (undoes). Every step of recover() may itself be cut off
// and run again.
#include <string>
#include <vector>

#include "core/safe_file_writer.h"

namespace zpk {

class JournaledReplace {
public:
    using Relative = std::vector<std::string>;

    JournaledReplace(xPlatform& platform, xPathEncoding encoding, std::string root, Relative last);
    // A plan that was not moved is given up: its journal goes (the caller's
    // writers remove their temporary files).
    ~JournaledReplace();
    JournaledReplace(const JournaledReplace&) = delete;
    JournaledReplace& operator=(const JournaledReplace&) = delete;

    // What recover() did to one run that was cut off.
    struct Recovered {
        std::string journal;  // the journal's path
        bool finished;        // true: moved on to its new files; false: back to the old ones
    };
    // Finishes or undoes every run whose journal lies beside the last target.
    // False when a file cannot be moved back or removed: `problem` names it,
    // and that run's journal stays for the next try.
    bool recover(std::vector<Recovered>& recovered, std::string& problem);

    // Records the targets in a new journal, before any of their temporary
    // files is made. False (`problem` set) when no journal can be written.
    bool plan(const std::vector<Relative>& placed, const std::vector<Relative>& removed, std::string& problem);
    // The moves, after every writer (one for each placed target, in plan
    // order, then the last target's) was prepared: the journal is marked as
    // moving, the last target set aside, each placed target's old file set
    // aside and its new one moved in, each removed target set aside, the
    // last target's new file moved in, and the old files and the journal
    // removed. False (`problem` set) when a move fails: every target is then
    // put back as it was, as far as it can be.
    bool move(const std::vector<xSafeFileWriter*>& placed, xSafeFileWriter& last, std::string& problem);

    // The path of a target.
    bool pathOf(const Relative& relative, std::string& path) const;

private:
    struct Target {
        char kind;  // 'P' placed, 'R' removed, 'L' the last
        bool hadFile;
        Relative relative;
    };
    struct Journal {
        std::string id;  // "<process id>-<n>"
        std::string plan, move;  // paths; empty when absent
    };
    std::string journalText(bool moving) const;
    bool writeJournal(const std::string& path, bool moving, bool create, std::string& problem);
    bool readJournal(const std::string& path, bool moving, std::vector<Target>& targets) const;
    // The files "<target>.<process id>-<digits><suffix>" beside a target.
    std::vector<std::string> ownFiles(const std::string& target, const std::string& processId,
                                      const char* suffix) const;
    bool removeTemporaryFiles(const std::vector<Target>& targets, const std::string& processId, bool withLast,
                              std::string& problem);
    // Finishes or undoes the moves of one journal; the journal is removed
    // last.
    bool settle(const Journal& journal, bool& finished, std::string& problem);
    // Finishes (`committed`: removes the old files set aside) or undoes (moves
    // them back) the moves of the targets, then removes the run's temporary
    // files.
    bool settleMoves(const std::vector<Target>& targets, const std::string& id, bool committed,
                     std::string& problem);

    xPlatform& platform_;
    xPathEncoding encoding_;
    std::string root_;
    Relative last_;
    std::vector<Target> targets_;  // the plan: placed, removed, then the last
    std::string id_;
    std::string planPath_;
    bool moved_ = false;
};

}  // namespace zpk
