/*
 * Carries out a set of file replacements that can be finished or undone from a journal on disk.
 * plan() fills targets_, checks them and writes the plan; move() needs that plan, takes the run's
 * id from planPath_, writes the move journal and only then renames files. recover() starts from
 * what lies on disk instead: it reads the journals, has judge() choose how each run is settled,
 * and settles them. Both ways end in settleMoves(), so a failed move() and a later recovery undo
 * by the same steps.
 */
#include "journaled_replace.h"

#include <map>
#include <set>

#include "core/failure.h"
#include "core/file_names.h"
#include "os/gbk_names.h"
#include "path_join.h"
#include "run_files.h"

namespace zpk {

namespace {

// A run's temporary files, as RunFiles is asked for them.
const std::vector<std::string> kTemporarySuffixes = {kSafeWriterSuffix, kPackageDataSuffix};
constexpr std::size_t kPart = 0;
// A journal holds one short line per target, far less than this for any
// stage; anything longer is not one.
constexpr std::size_t kMaxJournalBytes = std::size_t(64) << 20;

std::string joined(const JournaledReplace::Relative& relative) {
    std::string text;
    for (const std::string& element : relative) text += (text.empty() ? "" : "/") + element;
    return text;
}

// The safe writer's failure to move the new file of `target` in.
xFailure newFileNotPlaced(const xSafeFileWriter& writer, const std::string& target) {
    // The writer's own kind and path give way to those of the target; only the system's error is
    // carried over from it.
    xFailure failure = failureOf(xFailureKind::NewFileNotPlaced, target);
    failure.system = writer.failure().system;
    return failure;
}

// hadFile is left out of the comparison: a plan writes 0 for each target, so the plan and the move
// journal of one run may well differ there.
bool sameTargets(const std::vector<JournalTarget>& a, const std::vector<JournalTarget>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].relative != b[i].relative) return false;
    return true;
}

}  // namespace

JournaledReplace::JournaledReplace(xPlatform& platform, xPathEncoding encoding, std::string root, Relative last,
                                   TargetRule acceptsTarget)
    : platform_(platform),
      encoding_(encoding),
      root_(std::move(root)),
      last_(std::move(last)),
      acceptsTarget_(std::move(acceptsTarget)) {}

JournaledReplace::~JournaledReplace() {
    // planPath_ is emptied once the move journal is written, so a move() that failed before that
    // point still has its plan removed here, while a journal of begun moves is left for recover().
    if (!moved_ && !planPath_.empty()) platform_.deleteFile(planPath_, encoding_);
}

bool JournaledReplace::pathOf(const Relative& relative, std::string& path) const {
    return joinPath(platform_, encoding_, root_, relative, path);
}

// paths[i] belongs to targets[i]. RunFiles is built from the same list, so one index serves for
// the target, its path and its temporary files.
bool JournaledReplace::pathsOf(const std::vector<JournalTarget>& targets, std::vector<std::string>& paths) const {
    paths.assign(targets.size(), std::string());
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (!pathOf(targets[i].relative, paths[i])) return false;
    return true;
}

bool JournaledReplace::writeJournal(const std::string& path, bool moving, bool create, xFailure& problem) {
    std::string made;
    std::unique_ptr<xWritableFile> file;
    bool tried = true;
    if (create) {
        std::string last;
        tried = pathOf(last_, last);
        if (tried) file = createFileBeside(platform_, last, kJournalPlanSuffix, encoding_, made);
    } else {
        file = platform_.createNewFile(path, encoding_);
        if (file) made = path;
    }
    if (!file) {
        // A path that cannot be made asked the system nothing.
        const std::string named = create ? std::string() : path;
        problem = tried ? failureOfLastCall(platform_, xFailureKind::JournalCannotBeMade, named)
                        : failureOf(xFailureKind::JournalCannotBeMade, named);
        return false;
    }
    const std::string text = journalText(targets_, moving);
    // The sync matters as much as the write: judge() takes a cut move journal beside a whole plan
    // to mean that no move began, which holds only if the journal was on disk before the first
    // one.
    const bool written = file->write(text.data(), text.size()) && file->sync();
    // The first failure is the one told. A close that fails after a good write and sync counts as
    // a failure too, but one after a failed write does not replace the earlier error.
    xFailure failed = written ? xFailure() : failureOfLastCall(platform_, xFailureKind::JournalCannotBeWritten, made);
    if (!file->close() && written) failed = failureOfLastCall(platform_, xFailureKind::JournalCannotBeWritten, made);
    if (failed) {
        // The incomplete journal is removed at once: a cut move journal with no whole plan beside
        // it would make a later recover() refuse.
        platform_.deleteFile(made, encoding_);
        problem = failed;
        return false;
    }
    if (create) planPath_ = made;
    return true;
}

bool JournaledReplace::checkTargets(const std::vector<JournalTarget>& targets, std::string& why) const {
    std::set<std::string> keys;
    for (const JournalTarget& target : targets) {
        const std::string shown = joined(target.relative);
        if (target.kind == 'L' && target.relative != last_) {
            why = "it names " + shown + " where the list " + joined(last_) + " belongs";
            return false;
        }
        if (target.kind != 'L' && !acceptsTarget_(target.relative)) {
            why = "it names " + shown + ", which no stage of this install makes";
            return false;
        }
        std::string path;
        if (!pathOf(target.relative, path)) {
            why = "it names " + shown + ", whose path is too long";
            return false;
        }
        // The key is the platform's, not the spelling, so two spellings with one key count as the
        // same file. Listed twice, a file would be set aside twice under one ".old" name, and the
        // second would take the place of the first.
        if (!keys.insert(platform_.nameKey(path, encoding_)).second) {
            why = "it names " + shown + " twice";
            return false;
        }
    }
    return true;
}

JournaledReplace::JournalFile JournaledReplace::readJournal(const std::string& path, bool moving) const {
    JournalFile file;
    file.path = path;
    std::string text;
    if (!readFileUpTo(platform_, path, encoding_, kMaxJournalBytes, text)) {
        // Too long for a journal, or not readable: its first bytes, when
        // they can be had, tell whether it is one at all.
        std::string head(journalHeadLength(), '\0');
        // The buffer is cut to what was read, so a shorter file is compared by its own bytes. Only
        // a clean read that differs from the head makes the file foreign; a failed open or read
        // leaves it damaged, which stops recovery.
        if (std::FILE* in = platform_.openFile(path, "rb", encoding_)) {
            head.resize(std::fread(&head[0], 1, head.size(), in));
            const bool read = !std::ferror(in);
            std::fclose(in);
            if (read && !beginsLikeAJournal(head)) return file;  // Foreign
        }
        file.shape = JournalShape::Damaged;
        file.why = "it cannot be read whole";
        return file;
    }
    file.shape = parseJournalText(text, moving, file.targets, file.why);
    if (file.shape == JournalShape::Damaged) file.why = "it holds " + file.why;
    // The complete lines of a cut journal are checked like those of a whole one, so a cut plan
    // naming a target that the rule refuses is damaged and not simply removed.
    if ((file.shape == JournalShape::Whole || file.shape == JournalShape::Cut) &&
        !checkTargets(file.targets, file.why))
        file.shape = JournalShape::Damaged;
    return file;
}

bool JournaledReplace::judge(Run& run, xFailure& problem) const {
    const JournalFile &plan = run.plan, &move = run.move;
    auto refuse = [&](const JournalFile& file, const std::string& why) {
        problem = failureOf(xFailureKind::UntrustedJournal, file.path, why);
        return false;
    };
    // An absent journal has an empty path and the default shape Foreign, so presence is asked of
    // the path, not the shape. Damage in either journal decides before the two are weighed
    // together.
    for (const JournalFile* file : {&move, &plan})
        if (!file->path.empty() && file->shape == JournalShape::Damaged) return refuse(*file, file->why);
    if (!move.path.empty() && move.shape == JournalShape::Whole) {
        // move() writes its journal only after the plan was written whole, and then deletes the
        // plan. Beside a whole move journal the plan is therefore either whole, when the run
        // stopped between those two steps, or gone.
        if (!plan.path.empty() && plan.shape != JournalShape::Whole)
            return refuse(plan, "it is cut off, though the journal of its moves is whole");
        if (!plan.path.empty() && !sameTargets(plan.targets, move.targets))
            return refuse(plan, "it names other files than " + move.path);
        run.settling = Run::Settling::Moving;
        return true;
    }
    // The moves begin only once their journal is whole on disk: none began.
    if (!plan.path.empty() && plan.shape == JournalShape::Whole) {
        run.settling = Run::Settling::Written;
        return true;
    }
    if (!move.path.empty())
        return refuse(move, "it is cut off, and no whole plan of its run lies beside it: what its moves touched "
                            "cannot be told");
    // A plan cut off while it was written: its run made nothing else yet.
    run.settling = Run::Settling::CutPlan;
    return true;
}

bool JournaledReplace::removeTemporaryFiles(const std::vector<JournalTarget>& targets, const RunFiles& files,
                                             bool withLast, xFailure& problem) {
    // The list in `files` is not refreshed as files go, hence the look before each delete: an undo
    // calls this twice, first without the last target and then with it, and the second pass meets
    // names the first has removed.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].kind == 'L' && !withLast) continue;
        for (const RunFiles::File& file : files.beside(i)) {
            if (platform_.pathExists(file.path, encoding_) && !platform_.deleteFile(file.path, encoding_)) {
                problem = failureOfLastCall(platform_, xFailureKind::CannotRemove, file.path);
                return false;
            }
        }
    }
    return true;
}

bool JournaledReplace::settle(const Run& run, bool& finished, xFailure& problem) {
    finished = false;
    auto removeJournals = [&] {
        // The move journal goes first. Were the plan removed first and the run stopped there, a
        // cut move journal would be left alone and refused by judge(); a whole plan left alone is
        // merely settled again as Written, with nothing more to remove.
        for (const std::string& path : {run.move.path, run.plan.path}) {
            if (!path.empty() && platform_.pathExists(path, encoding_) && !platform_.deleteFile(path, encoding_)) {
                problem = failureOfLastCall(platform_, xFailureKind::CannotRemove, path);
                return false;
            }
        }
        return true;
    };
    if (run.settling == Run::Settling::CutPlan) return removeJournals();
    const std::vector<JournalTarget>& targets =
        run.settling == Run::Settling::Moving ? run.move.targets : run.plan.targets;
    std::vector<std::string> paths;
    // All paths are made before any file is touched, so one that is too long leaves the run as it
    // was found.
    if (!pathsOf(targets, paths)) {
        problem = failureOf(xFailureKind::JournalPathTooLong);
        return false;
    }
    const RunFiles files(platform_, encoding_, paths, run.processId, kTemporarySuffixes);
    if (run.settling == Run::Settling::Written)
        return removeTemporaryFiles(targets, files, true, problem) && removeJournals();
    // The last target's new file leaves its temporary name only by the move
    // that completes the set.
    finished = !files.has(targets.size() - 1, kPart);
    return settleMoves(targets, paths, files, run.id, finished, problem) && removeJournals();
}

bool JournaledReplace::settleMoves(const std::vector<JournalTarget>& targets, const std::vector<std::string>& paths,
                                    const RunFiles& files, const std::string& id, bool committed,
                                    xFailure& problem) {
    auto oldOf = [&](std::size_t i) { return besideName(paths[i], id, kJournalOldSuffix); };
    auto moveBack = [&](std::size_t i) {
        const std::string old = oldOf(i);
        // No old file means nothing to do: it was never set aside, or an earlier try has already
        // moved it back. This is what lets an undo be repeated.
        if (!platform_.pathExists(old, encoding_) || platform_.replaceFile(old, paths[i], encoding_)) return true;
        problem = failureOfLastCall(platform_, xFailureKind::OldFileNotMovedBack, paths[i]);
        problem.detail = old;
        return false;
    };
    if (committed) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // Only a file that was there is set aside (a look at a name that
            // is not there costs a listing of its folder under Wine).
            const std::string old = oldOf(i);
            if (!targets[i].hadFile) continue;
            if (platform_.pathExists(old, encoding_) && !platform_.deleteFile(old, encoding_)) {
                problem = failureOfLastCall(platform_, xFailureKind::CannotRemove, old);
                return false;
            }
        }
        return removeTemporaryFiles(targets, files, true, problem);
    }
    // Undone in an order that a second try reads the same way: every old
    // file back first, the last target's last, and its temporary file, the
    // mark of a set not yet complete, removed after everything else.
    const std::size_t last = targets.size() - 1;
    // Take two placed targets, a with a file before and b without, and a stop after both were
    // moved in. a gets its ".old" back; b has no ".part" left, so the file at its path is the new
    // one and is deleted. Had b's ".part" still been there, b was never moved in and its path is
    // left alone.
    for (std::size_t i = 0; i < last; ++i) {
        // A removed target is never deleted here, even when it had no file: moveBack() then finds
        // no old file and does nothing.
        if (targets[i].hadFile || targets[i].kind == 'R') {
            if (!moveBack(i)) return false;
        } else if (!files.has(i, kPart) && platform_.pathExists(paths[i], encoding_) &&
                   !platform_.deleteFile(paths[i], encoding_)) {
            // A target that had no file, and whose new file was moved in.
            problem = failureOfLastCall(platform_, xFailureKind::CannotRemove, paths[i]);
            return false;
        }
    }
    // The last target's ".part" must outlive this step. settle() reads its absence as a completed
    // set, and would then delete old files that are still waiting to be moved back.
    if (!removeTemporaryFiles(targets, files, false, problem)) return false;
    // Once the last target is back readers see the old set again, so everything else has to be in
    // place by now.
    if (targets[last].hadFile && !moveBack(last)) return false;
    return removeTemporaryFiles(targets, files, true, problem);
}

bool JournaledReplace::recover(Recovery& recovery, xFailure& problem) {
    recovery = Recovery();
    std::string last;
    if (!pathOf(last_, last)) {
        problem = failureOf(xFailureKind::ListPathTooLong);
        return false;
    }
    std::string folder = last;
    if (!platform_.removeFileSpec(folder, encoding_)) return true;
    const std::string listName = foldGbkName(platform_.stripPath(last, encoding_));
    std::map<std::string, Run> runs;  // by id
    for (const char* suffix : {kJournalPlanSuffix, kJournalMoveSuffix}) {
        // This compares addresses, not text, which is enough because `suffix` comes from the list
        // of these same two constants.
        const bool moving = suffix == kJournalMoveSuffix;
        for (const RunFileName& file : runFileNamesIn(platform_, encoding_, folder, suffix)) {
            std::string path;
            // The folder may also hold journals that belong to other files; only names whose
            // owner, with case folded, is this list are read.
            if (file.ownerFold != listName || !platform_.combinePath(path, folder, file.name, encoding_)) continue;
            JournalFile read = readJournal(path, moving);
            if (read.shape == JournalShape::Foreign) {
                recovery.notJournals.push_back(path);
                continue;
            }
            // The id pairs the two journals of one run: whichever is found first makes the entry,
            // and the other fills its second half.
            Run& run = runs[file.parsed.id];
            run.id = file.parsed.id;
            run.processId = file.parsed.processId;
            (moving ? run.move : run.plan) = std::move(read);
        }
    }
    // Every run is judged before any is settled: one journal that cannot
    // be trusted leaves everything as it is.
    for (auto& entry : runs) {
        if (!judge(entry.second, problem)) {
            recovery.refused = true;
            return false;
        }
    }
    for (const auto& entry : runs) {
        bool finished = false;
        // Runs are settled one after another in the order of their ids. A failure ends the loop,
        // with the runs settled before it already in recovery.settled.
        if (!settle(entry.second, finished, problem)) return false;
        const Run& run = entry.second;
        recovery.settled.push_back({run.move.path.empty() ? run.plan.path : run.move.path, finished});
    }
    return true;
}

bool JournaledReplace::plan(const std::vector<Relative>& placed, const std::vector<Relative>& removed,
                             xFailure& problem) {
    targets_.clear();
    for (const Relative& relative : placed) targets_.push_back({'P', false, relative});
    for (const Relative& relative : removed) targets_.push_back({'R', false, relative});
    targets_.push_back({'L', false, last_});
    for (const JournalTarget& target : targets_) {
        for (const std::string& element : target.relative) {
            // '/' parts the elements and a newline ends the target's line, so a name holding
            // either would be read back as something else; an empty element would be refused by
            // the parser.
            if (element.empty() || element.find_first_of("/\n") != std::string::npos) {
                problem = failureOf(xFailureKind::NameJournalCannotHold, std::string(), element);
                return false;
            }
        }
    }
    // What is written is what a later run will take: a journal it would not
    // trust is never made.
    std::string why;
    if (!checkTargets(targets_, why)) {
        problem = failureOf(xFailureKind::JournalWouldNotBeTrusted, std::string(), why);
        return false;
    }
    return writeJournal(std::string(), false, true, problem);
}

bool JournaledReplace::move(const std::vector<xSafeFileWriter*>& placed, xSafeFileWriter& last, xFailure& problem,
                             xFailure& notPutBack) {
    notPutBack = xFailure();
    BesideName plan;
    if (!parseBesideName(planPath_, kJournalPlanSuffix, plan)) {
        problem = failureOf(xFailureKind::NoPlanToMove);
        return false;
    }
    id_ = plan.id;
    // The part of the plan's path up to ownerEnd is the last target's own path, so the move
    // journal lies beside it under the same id. recover() relies on that id to pair the two.
    const std::string movePath = besideName(planPath_.substr(0, plan.ownerEnd), id_, kJournalMoveSuffix);
    const uint32_t processId = plan.processId;
    std::vector<std::string> paths;
    if (!pathsOf(targets_, paths)) {
        problem = failureOf(xFailureKind::PlanPathTooLong);
        return false;
    }
    // This has to come before the journal is written and before the first move: once a target is
    // set aside its path is empty, and an undo would take it for one that had no file.
    for (std::size_t i = 0; i < targets_.size(); ++i) targets_[i].hadFile = platform_.pathExists(paths[i], encoding_);
    if (!writeJournal(movePath, true, false, problem)) return false;
    // The plan goes only after the move journal is on disk. Stopped between the two, a run has
    // both whole and is undone: no ".old" exists and each ".part" is still there, so only
    // temporary files and journals are removed.
    platform_.deleteFile(planPath_, encoding_);
    planPath_.clear();

    auto setAside = [&](std::size_t index) {
        // A target without an old file counts as set aside. The ".old" name is built from the same
        // id that the journals carry, which is how settleMoves() finds it again.
        const bool ok = !targets_[index].hadFile ||
                        platform_.replaceFile(paths[index], besideName(paths[index], id_, kJournalOldSuffix), encoding_);
        if (ok) return true;
        problem = failureOfLastCall(platform_, xFailureKind::OldFileNotSetAside, paths[index]);
        // When the system's error says a link was in the way, the failure is told as its own kind,
        // without the system's error.
        if (problem.system.link) problem = failureOf(xFailureKind::OldFileThroughLink, paths[index]);
        return false;
    };
    const std::size_t lastIndex = targets_.size() - 1;
    bool ok = setAside(lastIndex);
    std::size_t writer = 0;
    for (std::size_t i = 0; ok && i < lastIndex; ++i) {
        if (!setAside(i)) ok = false;
        else if (targets_[i].kind == 'P') {
            // `writer` counts placed targets only, since removed ones have no writer; the order of
            // `placed` must be that of the plan.
            xSafeFileWriter& file = *placed.at(writer++);
            if (!file.replace()) {
                problem = newFileNotPlaced(file, paths[i]);
                ok = false;
            }
        }
    }
    if (ok && !last.replace()) {
        problem = newFileNotPlaced(last, paths[lastIndex]);
        ok = false;
    }
    moved_ = true;
    xFailure undo;
    // The folders are listed after the moves, not before: a ".part" that is gone shows that its
    // target was moved in. From an earlier list, a new file at a path that had none would look
    // unmoved and be left behind by the undo.
    const RunFiles files(platform_, encoding_, paths, processId, kTemporarySuffixes);
    if (!ok) {
        // The move journal is deleted only when the undo went through. Otherwise it stays, and the
        // next recover() takes up the rest from it.
        if (settleMoves(targets_, paths, files, id_, false, undo)) platform_.deleteFile(movePath, encoding_);
        else notPutBack = undo;
        return false;
    }
    // Complete: the old files go, then the journal; a run cut off here is
    // finished by the next.
    if (settleMoves(targets_, paths, files, id_, true, undo)) platform_.deleteFile(movePath, encoding_);
    // A failure to remove the old files does not make the move fail, as the new set is already in
    // place. The journal then stays, and recover() finds the last target's ".part" gone and
    // finishes the removal.
    return true;
}

}  // namespace zpk
