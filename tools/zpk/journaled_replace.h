#pragma once
// A set of replacements recorded in a journal before anything is written, so
// that a run cut off at any point (killed, the power lost) is finished or
// undone by the next run over the same folder, and leaves no file of its own
// behind after that. One run at a time works on a root: the caller holds a
// lock for it while a JournaledReplace of it lives.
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
// move on (journal_text.h has its bytes); each old file is set aside as
// "<target>.<same id>.old". The temporary files of a run are those its
// process made beside its targets: "<target>.<process id>-<n>.part"
// (xSafeFileWriter) and ".data" (the package writer's data area). Every such
// name is exactly of the shape run_files.h gives.
//
// A journal left by an earlier run is input like any other. A file named
// like one whose bytes do not begin as a journal does is not one, and is
// left as it is. Any other is read whole and checked before anything is
// changed: its targets must be in order, the last one the last target
// itself, every other one a path that the rule given to the constructor
// accepts, no two one file (xPlatform::nameKey), every path within reach;
// and a plan and a move journal of one run must name the same targets. A
// journal that fails, or that cannot be read whole where the run's moves
// depend on it, stops recover() before it changes anything. Only a plan cut
// off while it was written, with no move journal beside it, is taken for
// what it is: its run made nothing before its plan was whole.
//
// A run cut off while writing leaves every target as it was; recover()
// removes its temporary files. Cut off while moving: when the last target's
// new file is no longer beside it, it had been moved in, and recover()
// removes the old files set aside (finishes); otherwise every old file is
// moved back, a target that had none is removed again, and the last target
// comes back last (undoes). Every step of recover() may itself be cut off
// and run again. Each folder of the targets is listed once for their
// temporary files, however many targets share it.
#include <functional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/safe_file_writer.h"
#include "journal_text.h"

namespace zpk {

class RunFiles;

class JournaledReplace {
public:
    using Relative = std::vector<std::string>;
    // Whether a placed or removed target, by its elements below the root,
    // is one that the journal's user could have made.
    using TargetRule = std::function<bool(const Relative&)>;

    JournaledReplace(xPlatform& platform, xPathEncoding encoding, std::string root, Relative last,
                     TargetRule acceptsTarget);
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
    struct Recovery {
        std::vector<Recovered> settled;
        // Files named like a journal that are none: left as they are.
        std::vector<std::string> notJournals;
        // recover() stopped at a journal it does not trust, before any change.
        bool refused = false;
    };
    // Finishes or undoes every run whose journal lies beside the last target.
    // False when a journal fails its checks or cannot be read whole:
    // `problem` (UntrustedJournal) names it and why, and nothing was changed.
    // False too when a file cannot be moved back or removed: `problem` names
    // it, and that run's journal stays for the next try.
    bool recover(Recovery& recovery, xFailure& problem);

    // Records the targets in a new journal, before any of their temporary
    // files is made. False (`problem` set) when no journal can be written.
    bool plan(const std::vector<Relative>& placed, const std::vector<Relative>& removed, xFailure& problem);
    // The moves, after every writer (one for each placed target, in plan
    // order, then the last target's) was prepared: the journal is marked as
    // moving, the last target set aside, each placed target's old file set
    // aside and its new one moved in, each removed target set aside, the
    // last target's new file moved in, and the old files and the journal
    // removed. False (`problem` set) when a move fails: every target is then
    // put back as it was, as far as it can be; `notPutBack` says why one was
    // not (None when all were).
    bool move(const std::vector<xSafeFileWriter*>& placed, xSafeFileWriter& last, xFailure& problem,
              xFailure& notPutBack);

    // The path of a target.
    bool pathOf(const Relative& relative, std::string& path) const;

private:
    // One journal file of a run, as read.
    struct JournalFile {
        std::string path;  // empty when absent
        JournalShape shape = JournalShape::Foreign;
        std::vector<JournalTarget> targets;
        std::string why;  // what is wrong with it, for a damaged one
    };
    // What is left of a run cut off, and how it is settled.
    struct Run {
        std::string id;  // "<process id>-<n>"
        uint32_t processId = 0;
        JournalFile plan, move;
        enum class Settling { CutPlan, Written, Moving } settling = Settling::CutPlan;
    };
    bool writeJournal(const std::string& path, bool moving, bool create, xFailure& problem);
    JournalFile readJournal(const std::string& path, bool moving) const;
    // Whether every target is one a run could have made; false with `why`.
    bool checkTargets(const std::vector<JournalTarget>& targets, std::string& why) const;
    // How a run is settled; false (`problem` set) when it cannot be told.
    bool judge(Run& run, xFailure& problem) const;
    bool pathsOf(const std::vector<JournalTarget>& targets, std::vector<std::string>& paths) const;
    // Removes the temporary files of the targets found in `files`; the last
    // target's too when `withLast`.
    bool removeTemporaryFiles(const std::vector<JournalTarget>& targets, const RunFiles& files, bool withLast,
                              xFailure& problem);
    // Finishes or undoes one run; its journals are removed last.
    bool settle(const Run& run, bool& finished, xFailure& problem);
    // Finishes (`committed`: removes the old files set aside) or undoes (moves
    // them back) the moves of the targets, then removes the run's temporary
    // files (`files`, found before any of this).
    bool settleMoves(const std::vector<JournalTarget>& targets, const std::vector<std::string>& paths,
                     const RunFiles& files, const std::string& id, bool committed, xFailure& problem);

    xPlatform& platform_;
    xPathEncoding encoding_;
    std::string root_;
    Relative last_;
    TargetRule acceptsTarget_;
    std::vector<JournalTarget> targets_;  // the plan: placed, removed, then the last
    std::string id_;
    std::string planPath_;
    bool moved_ = false;
};

}  // namespace zpk
