#pragma once
// The bytes of a journal of zpk::JournaledReplace: the head line
// "zpk journal 1", one line per target ("<kind> <had a file> <elements
// joined by '/'>"), the placed targets first, then the removed ones, then
// the last target, and the line "end". A journal is written whole and
// flushed before the moves it records begin, so only a run cut off while
// writing it leaves a beginning of one.
#include <cstddef>
#include <string>
#include <vector>

namespace zpk {

struct JournalTarget {
    char kind;     // 'P' placed, 'R' removed, 'L' the last
    bool hadFile;  // from the first move on: the target had a file before
    std::vector<std::string> relative;  // its path's elements below the root
};

// The journal of `targets` (placed, removed, then the last); `moving` marks
// the files they had, a plan marks none.
std::string journalText(const std::vector<JournalTarget>& targets, bool moving);

// What a file's bytes are, read as a journal of a plan (`moving` false) or
// of moves.
enum class JournalShape {
    Whole,    // the head, targets in order, the last one, the end, nothing after
    Cut,      // a beginning of a whole journal that stops before its end (an empty file too)
    Foreign,  // does not begin with the head: not a journal at all
    Damaged,  // begins with the head, and is no beginning of any journal
};
// `targets` gets the target lines of a whole or cut journal (a cut one's
// line that has no line end left out); `why` says what is wrong with a
// damaged one. Names are not judged here, only the form.
JournalShape parseJournalText(const std::string& text, bool moving, std::vector<JournalTarget>& targets,
                              std::string& why);

// How many bytes of a file tell whether it begins like a journal, and
// whether they do (a file too long to read whole is told by these).
std::size_t journalHeadLength();
bool beginsLikeAJournal(const std::string& firstBytes);

}  // namespace zpk
