/*
 * Replaces a set of files so that a run cut off midway can be completed or undone by a later one.
 * plan() writes a journal of the targets beside the last one; move() writes a second journal, sets
 * the old files aside and moves the new ones in, the last target at the very end. recover() finds
 * leftover journals and hands each to settle(), which decides whether the set was complete.
 * settleMoves() then deletes the old files or puts them back, and move() uses it for its own
 * ending as well.
 */
#include "journaled_replace.h"

#include <algorithm>
#include <map>

#include "core/string_utils.h"
#include "os/gbk_names.h"

namespace zpk {

namespace {

// Both journals stand beside the last target; a file set aside stands beside its own target with
// the journal's id before ".old". Changing any of these texts makes recover() overlook or reject
// what an earlier run left.
constexpr char kJournalHead[] = "zpk journal 1\n";
constexpr char kJournalEnd[] = "end\n";
constexpr char kPlanSuffix[] = ".plan";
constexpr char kMoveSuffix[] = ".move";
constexpr char kOldSuffix[] = ".old";
constexpr char kDataSuffix[] = ".data";
// A journal holds one short line per target, far less than this for any
// stage; anything longer is not one.
constexpr std::size_t kMaxJournalBytes = std::size_t(64) << 20;

// Empty text is refused, so that "412-" or "-7" is not taken for an id.
bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The "<digits>-<digits>" between "<name>." and `suffix` in `file`, or empty
// when `file` is not of that shape. Names are compared as the system does
// with letters of either case.
std::string idBetween(const std::string& name, const std::string& file, const std::string& suffix) {
    // For name "list", "LIST.412-7.plan" and ".plan" give "412-7". The lengths of the folded texts
    // are used to cut the unfolded `file`, so folding must keep the number of bytes.
    const std::string prefix = foldGbkName(name + ".");
    const std::string folded = foldGbkName(file);
    const std::string end = foldGbkName(suffix);
    if (folded.size() <= prefix.size() + end.size() || folded.compare(0, prefix.size(), prefix) != 0 ||
        folded.compare(folded.size() - end.size(), end.size(), end) != 0)
        return std::string();
    const std::string id = file.substr(prefix.size(), file.size() - prefix.size() - end.size());
    const std::string::size_type dash = id.find('-');
    if (dash == std::string::npos || !allDigits(id.substr(0, dash)) || !allDigits(id.substr(dash + 1)))
        return std::string();
    return id;
}

}  // namespace

// `root` is the folder that the relative paths start from, and `last` is the target whose move
// completes the set.
JournaledReplace::JournaledReplace(xPlatform& platform, xPathEncoding encoding, std::string root, Relative last)
    : platform_(platform), encoding_(encoding), root_(std::move(root)), last_(std::move(last)) {}

JournaledReplace::~JournaledReplace() {
    // A plan that never came to its moves is dropped. Once move() has written its own journal
    // planPath_ is empty, and that journal is left alone here.
    if (!moved_ && !planPath_.empty()) platform_.deleteFile(planPath_, encoding_);
}

// Joins one element at a time onto root_. On false, `path` holds only the part joined so far and
// must not be used.
bool JournaledReplace::pathOf(const Relative& relative, std::string& path) const {
    path = root_;
    for (const std::string& element : relative) {
        std::string next;
        if (!platform_.combinePath(next, path, element, encoding_)) return false;
        path = next;
    }
    return true;
}

// One line per target: kind, a flag for whether it had a file, and its path. {"pkg", "a.zpk"}
// placed over an existing file gives "P 1 pkg/a.zpk". The plan writes 0 throughout, because
// hadFile is looked up only in move().
std::string JournaledReplace::journalText(bool moving) const {
    std::string text = kJournalHead;
    for (const Target& target : targets_) {
        text += target.kind;
        text += moving && target.hadFile ? " 1 " : " 0 ";
        for (std::size_t i = 0; i < target.relative.size(); ++i) text += (i ? "/" : "") + target.relative[i];
        text += '\n';
    }
    return text + kJournalEnd;
}

// With `create`, a new name beside the last target is chosen and kept in planPath_, and `path` is
// not used. Otherwise the file is made at `path`, which move() derives from the plan's name.
bool JournaledReplace::writeJournal(const std::string& path, bool moving, bool create, std::string& problem) {
    std::string made;
    std::unique_ptr<xWritableFile> file;
    if (create) {
        std::string last;
        if (pathOf(last_, last)) file = createFileBeside(platform_, last, kPlanSuffix, encoding_, made);
    } else {
        file = platform_.createNewFile(path, encoding_);
        if (file) made = path;
    }
    if (!file) {
        problem = (create ? std::string("a journal beside the list") : path) + ": cannot be made";
        return false;
    }
    const std::string text = journalText(moving);
    // Synced before returning, because the caller moves files on the strength of this journal. The
    // file is closed even after a failed write, and a failed close counts as a failure too; either
    // way the partial journal is deleted.
    const bool written = file->write(text.data(), text.size()) && file->sync();
    const bool closed = file->close();
    if (!written || !closed) {
        platform_.deleteFile(made, encoding_);
        problem = made + ": cannot be written";
        return false;
    }
    if (create) planPath_ = made;
    return true;
}

bool JournaledReplace::readJournal(const std::string& path, bool moving, std::vector<Target>& targets) const {
    targets.clear();
    std::string text;
    if (!readFileUpTo(platform_, path, encoding_, kMaxJournalBytes, text)) return false;
    const std::string head = kJournalHead, end = kJournalEnd;
    // A journal cut off while it was written is no journal: the moves begin
    // only after it is whole on disk.
    if (text.size() < head.size() + end.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
        return false;
    std::size_t at = head.size();
    const std::size_t stop = text.size() - end.size();
    while (at < stop) {
        // Always found, as the text ends with the line feed of the end mark.
        const std::size_t newline = text.find('\n', at);
        const std::string line = text.substr(at, newline - at);
        at = newline + 1;
        // The shortest valid line is "P 0 a", five characters, with the path starting at index 4.
        // One bad line rejects the whole journal.
        if (line.size() < 5 || (line[0] != 'P' && line[0] != 'R' && line[0] != 'L') || line[1] != ' ' ||
            (line[2] != '0' && line[2] != '1') || line[3] != ' ')
            return false;
        // The flag counts only in a move journal; from a plan it is read as false.
        Target target{line[0], moving && line[2] == '1', {}};
        std::string::size_type from = 4;
        for (;;) {
            const std::string::size_type slash = line.find('/', from);
            const std::string element = line.substr(from, slash == std::string::npos ? slash : slash - from);
            // The empty case covers a leading, doubled or trailing slash.
            if (element.empty() || element == "." || element == "..") return false;
            target.relative.push_back(element);
            if (slash == std::string::npos) break;
            from = slash + 1;
        }
        targets.push_back(std::move(target));
    }
    // The last target must close the list, since settle() and settleMoves() take targets.back()
    // for it.
    return !targets.empty() && targets.back().kind == 'L';
}

// Finds the files named "<target>.<process>-<number><suffix>" beside `target`, whatever the
// number. Files of other processes are left out, so another run's temporary files are not touched.
std::vector<std::string> JournaledReplace::ownFiles(const std::string& target, const std::string& processId,
                                                     const char* suffix) const {
    std::vector<std::string> found;
    std::string folder = target;
    if (!platform_.removeFileSpec(folder, encoding_)) return found;
    const std::string name = platform_.stripPath(target, encoding_);
    for (const std::string& file : platform_.fileNamesEndingWith(folder, suffix, encoding_)) {
        const std::string id = idBetween(name, file, suffix);
        if (id.empty() || id.substr(0, id.find('-')) != processId) continue;
        std::string path;
        if (platform_.combinePath(path, folder, file, encoding_)) found.push_back(path);
    }
    return found;
}

// Deletes what this process id left under temporary names beside the targets. With `withLast`
// false the last target's file stays, since its presence marks the set as incomplete. A path too
// long to build is skipped rather than reported.
bool JournaledReplace::removeTemporaryFiles(const std::vector<Target>& targets, const std::string& processId,
                                             bool withLast, std::string& problem) {
    for (const Target& target : targets) {
        if (target.kind == 'L' && !withLast) continue;
        std::string path;
        if (!pathOf(target.relative, path)) continue;
        for (const char* suffix : {kSafeWriterSuffix, kDataSuffix}) {
            for (const std::string& file : ownFiles(path, processId, suffix)) {
                if (!platform_.deleteFile(file, encoding_)) {
                    problem = file + ": cannot be removed";
                    return false;
                }
            }
        }
    }
    return true;
}

// Brings one leftover journal to an end. The journals are removed only after the files are
// settled, so a failure on the way leaves them for another try.
bool JournaledReplace::settle(const Journal& journal, bool& finished, std::string& problem) {
    const std::string processId = journal.id.substr(0, journal.id.find('-'));
    std::vector<Target> targets;
    const bool moving = !journal.move.empty() && readJournal(journal.move, true, targets);
    // Without a readable move journal no file has been moved, and the plan serves only to find
    // temporary files.
    if (!moving && !journal.plan.empty()) readJournal(journal.plan, false, targets);
    auto removeJournals = [&] {
        // The move journal goes first. If the run stops between the two, the plan left alone leads
        // only to a search for temporary files, not to moves.
        for (const std::string& path : {journal.move, journal.plan}) {
            if (!path.empty() && platform_.pathExists(path, encoding_) && !platform_.deleteFile(path, encoding_)) {
                problem = path + ": cannot be removed";
                return false;
            }
        }
        return true;
    };
    finished = false;
    if (!moving) {
        // Cut off while writing: nothing was moved.
        return removeTemporaryFiles(targets, processId, true, problem) && removeJournals();
    }

    std::string last;
    if (!pathOf(targets.back().relative, last)) {
        problem = journal.move + ": names a path that is too long";
        return false;
    }
    // The last target's new file leaves its temporary name only by the move
    // that completes the set.
    finished = ownFiles(last, processId, kSafeWriterSuffix).empty();
    return settleMoves(targets, journal.id, finished, problem) && removeJournals();
}

// Completes the set when `committed`, otherwise undoes it. Each step first looks whether its file
// is there, so a call that stopped halfway can be repeated.
bool JournaledReplace::settleMoves(const std::vector<Target>& targets, const std::string& id, bool committed,
                                    std::string& problem) {
    const std::string processId = id.substr(0, id.find('-'));
    auto oldOf = [&](const Target& target, std::string& path, std::string& old) {
        if (!pathOf(target.relative, path)) {
            problem = "a path of the journal is too long";
            return false;
        }
        old = path + "." + id + kOldSuffix;
        return true;
    };
    auto moveBack = [&](const std::string& old, const std::string& path) {
        // No ".old" file means that the target was not set aside or is already back, so whatever
        // stands at `path` is left as it is.
        if (!platform_.pathExists(old, encoding_) || platform_.replaceFile(old, path, encoding_)) return true;
        problem = path + ": its old file cannot be moved back from " + old;
        return false;
    };
    std::string path, old;
    if (committed) {
        // The new files are all in place, so the old ones are no longer needed.
        for (const Target& target : targets) {
            if (!oldOf(target, path, old)) return false;
            if (platform_.pathExists(old, encoding_) && !platform_.deleteFile(old, encoding_)) {
                problem = old + ": cannot be removed";
                return false;
            }
        }
        return removeTemporaryFiles(targets, processId, true, problem);
    }
    // Undone in an order that a second try reads the same way: every old
    // file back first, the last target's last, and its temporary file, the
    // mark of a set not yet complete, removed after everything else.
    for (const Target& target : targets) {
        if (target.kind == 'L') continue;
        if (!oldOf(target, path, old)) return false;
        // Moving the old file back also covers a new one already moved in. For a target that had
        // no file, a temporary file still present shows that the new one was not moved in, and
        // then whatever is at `path` is not deleted.
        if (target.hadFile || target.kind == 'R') {
            if (!moveBack(old, path)) return false;
        } else if (ownFiles(path, processId, kSafeWriterSuffix).empty() && platform_.pathExists(path, encoding_) &&
                   !platform_.deleteFile(path, encoding_)) {
            // A target that had no file, and whose new file was moved in.
            problem = path + ": cannot be removed";
            return false;
        }
    }
    // The order matters: were the last target's temporary file removed earlier, a run cut off
    // after that would read the set as complete and delete old files not yet moved back.
    if (!removeTemporaryFiles(targets, processId, false, problem)) return false;
    if (!oldOf(targets.back(), path, old)) return false;
    if (targets.back().hadFile && !moveBack(old, path)) return false;
    return removeTemporaryFiles({targets.back()}, processId, true, problem);
}

// Settles the journals beside the last target, in the order of their ids as text. The first
// failure stops the loop; `recovered` then holds those settled before it.
bool JournaledReplace::recover(std::vector<Recovered>& recovered, std::string& problem) {
    recovered.clear();
    std::string last;
    if (!pathOf(last_, last)) {
        problem = "the list's path is too long";
        return false;
    }
    std::string folder = last;
    if (!platform_.removeFileSpec(folder, encoding_)) return true;
    const std::string name = platform_.stripPath(last, encoding_);
    // Keyed by id, so that a plan and a move journal of one run are settled together. Both exist
    // when a run was cut off after writing the second and before deleting the first.
    std::map<std::string, Journal> journals;
    // The list holds the suffix arrays' own addresses, which is why the comparison with
    // kPlanSuffix below can tell the two apart.
    for (const char* suffix : {kPlanSuffix, kMoveSuffix}) {
        for (const std::string& file : platform_.fileNamesEndingWith(folder, suffix, encoding_)) {
            const std::string id = idBetween(name, file, suffix);
            if (id.empty()) continue;
            Journal& journal = journals[id];
            journal.id = id;
            std::string path;
            if (!platform_.combinePath(path, folder, file, encoding_)) continue;
            (suffix == kPlanSuffix ? journal.plan : journal.move) = path;
        }
    }
    for (const auto& entry : journals) {
        bool finished = false;
        if (!settle(entry.second, finished, problem)) return false;
        recovered.push_back({entry.second.move.empty() ? entry.second.plan : entry.second.move, finished});
    }
    return true;
}

// Lists placed targets, then removed ones, then the last. move() relies on this order to pair
// writers with targets and to find the last one at the end.
bool JournaledReplace::plan(const std::vector<Relative>& placed, const std::vector<Relative>& removed,
                             std::string& problem) {
    targets_.clear();
    for (const Relative& relative : placed) targets_.push_back({'P', false, relative});
    for (const Relative& relative : removed) targets_.push_back({'R', false, relative});
    targets_.push_back({'L', false, last_});
    for (const Target& target : targets_) {
        for (const std::string& element : target.relative) {
            // "/" separates elements and a line feed separates targets, so a name with either
            // would be read back as something else.
            if (element.empty() || element.find_first_of("/\n") != std::string::npos) {
                problem = element + ": a name the journal cannot hold";
                return false;
            }
        }
    }
    return writeJournal(std::string(), false, true, problem);
}

// Needs a successful plan(), and `placed` must hold one writer per placed target in the order
// given to plan(). On false it has tried to put the old files back if any move had begun.
bool JournaledReplace::move(const std::vector<xSafeFileWriter*>& placed, xSafeFileWriter& last,
                             std::string& problem) {
    std::string movePath;
    // sizeof counts the closing zero, hence the 1 taken off: ".plan" is five characters.
    if (planPath_.empty() || planPath_.size() <= sizeof kPlanSuffix - 1) {
        problem = "no plan to move";
        return false;
    }
    // "d/list.412-7.plan" becomes "d/list.412-7", then movePath "d/list.412-7.move" and id_
    // "412-7". Sharing the id lets recover() match the two journals and settleMoves() find the
    // ".old" files.
    id_ = planPath_.substr(0, planPath_.size() - (sizeof kPlanSuffix - 1));
    movePath = id_ + kMoveSuffix;
    id_ = id_.substr(id_.find_last_of('.') + 1);
    std::vector<std::string> paths;
    for (Target& target : targets_) {
        std::string path;
        if (!pathOf(target.relative, path)) {
            problem = "a path of the plan is too long";
            return false;
        }
        // Looked up before anything moves; afterwards a new file could not be told from one that
        // was there before.
        target.hadFile = platform_.pathExists(path, encoding_);
        paths.push_back(path);
    }
    // Must succeed before the plan is deleted and the first file is moved: from here on this
    // journal alone says how to undo the set.
    if (!writeJournal(movePath, true, false, problem)) return false;
    platform_.deleteFile(planPath_, encoding_);
    planPath_.clear();

    // A target that had no file needs no move and counts as done.
    auto setAside = [&](std::size_t index) {
        const bool ok = !targets_[index].hadFile ||
                        platform_.replaceFile(paths[index], paths[index] + "." + id_ + kOldSuffix, encoding_);
        if (!ok) problem = paths[index] + ": the old file cannot be set aside";
        return ok;
    };
    const std::size_t lastIndex = targets_.size() - 1;
    // The last target's old file leaves first and its new one arrives last, so while the others
    // change no file of this set stands under its name.
    bool ok = setAside(lastIndex);
    std::size_t writer = 0;
    for (std::size_t i = 0; ok && i < lastIndex; ++i) {
        if (!setAside(i)) ok = false;
        else if (targets_[i].kind == 'P') {
            // Only placed targets use up a writer; removed ones are finished once set aside. at()
            // throws if there are too few writers.
            xSafeFileWriter& file = *placed.at(writer++);
            if (!file.replace()) {
                problem = paths[i] + ": " + safeWriteFailureText(file.failure(), "the new file");
                ok = false;
            }
        }
    }
    // The turning point: a run cut off before this move is undone by the next recover(), one cut
    // off after it is completed.
    if (ok && !last.replace()) {
        problem = paths[lastIndex] + ": " + safeWriteFailureText(last.failure(), "the new file");
        ok = false;
    }
    std::string undo;
    if (!ok) {
        moved_ = true;
        // The journal is deleted only if everything was put back. Otherwise it stays for
        // recover(), and both problems are told.
        if (settleMoves(targets_, id_, false, undo)) platform_.deleteFile(movePath, encoding_);
        else problem += "; not put back: " + undo;
        return false;
    }
    moved_ = true;
    // Complete: the old files go, then the journal; a run cut off here is
    // finished by the next.
    if (settleMoves(targets_, id_, true, undo)) platform_.deleteFile(movePath, encoding_);
    // True even if clearing up failed: the new files are in place, and the journal left behind
    // lets recover() finish the rest.
    return true;
}

}  // namespace zpk
