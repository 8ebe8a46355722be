/*
 * Turns a list of targets into the text of a journal and reads such text back, telling a whole
 * journal from one cut short, a damaged one and a file of another sort. journalText() writes the
 * form that parseJournalText() accepts; the reader checks the head first, then takes one line at a
 * time and stops at the first that does not fit. Nothing is kept between calls and no file is
 * touched: the caller supplies the bytes.
 */
#include "journal_text.h"

#include <algorithm>

namespace zpk {

namespace {

constexpr char kHead[] = "zpk journal 1\n";
constexpr char kEnd[] = "end";

int rankOf(char kind) { return kind == 'P' ? 0 : kind == 'R' ? 1 : 2; }

bool isKind(char c) { return c == 'P' || c == 'R' || c == 'L'; }

// Whether `partial`, a line without its end, can begin a target's line.
bool beginsATargetLine(const std::string& partial, bool moving) {
    if (partial.empty()) return true;
    if (!isKind(partial[0])) return false;
    if (partial.size() > 1 && partial[1] != ' ') return false;
    // A plan's flag can only be '0', so "P 1" is a beginning when `moving` and damage otherwise.
    // What follows the fourth byte is not looked at, since a cut may fall anywhere in the path.
    if (partial.size() > 2 && partial[2] != '0' && !(moving && partial[2] == '1')) return false;
    return partial.size() <= 3 || partial[3] == ' ';
}

// A whole target line; false with `why` for any other.
bool parseTargetLine(const std::string& line, bool moving, JournalTarget& target, std::string& why) {
    if (line.size() < 5 || !isKind(line[0]) || line[1] != ' ' || (line[2] != '0' && line[2] != '1') ||
        line[3] != ' ') {
        why = "a line that is no target";
        return false;
    }
    if (!moving && line[2] == '1') {
        why = "a plan that marks a file as moved";
        return false;
    }
    target = {line[0], line[2] == '1', {}};
    // For "P 0 a/b" the elements start at 4 and 6: "a" ends at the slash at 5, "b" runs to the end
    // of the line. A trailing slash leaves an empty last element and is refused.
    for (std::string::size_type from = 4;;) {
        const std::string::size_type slash = line.find('/', from);
        const std::string element = line.substr(from, slash == std::string::npos ? slash : slash - from);
        if (element.empty() || element == "." || element == "..") {
            why = "a path with an empty, \".\" or \"..\" element";
            return false;
        }
        target.relative.push_back(element);
        if (slash == std::string::npos) return true;
        from = slash + 1;
    }
}

}  // namespace

std::string journalText(const std::vector<JournalTarget>& targets, bool moving) {
    std::string text = kHead;
    for (const JournalTarget& target : targets) {
        text += target.kind;
        text += moving && target.hadFile ? " 1 " : " 0 ";
        for (std::size_t i = 0; i < target.relative.size(); ++i) text += (i ? "/" : "") + target.relative[i];
        text += '\n';
    }
    return text + kEnd + "\n";
}

std::size_t journalHeadLength() { return sizeof kHead - 1; }

bool beginsLikeAJournal(const std::string& firstBytes) {
    const std::string head = kHead;
    const std::size_t common = std::min(firstBytes.size(), head.size());
    // Only the bytes at hand are compared, so "zpk" and an empty text both pass;
    // parseJournalText() then tells them from a full head by their length.
    return firstBytes.compare(0, common, head, 0, common) == 0;
}

JournalShape parseJournalText(const std::string& text, bool moving, std::vector<JournalTarget>& targets,
                              std::string& why) {
    targets.clear();
    why.clear();
    if (!beginsLikeAJournal(text)) return JournalShape::Foreign;
    if (text.size() < journalHeadLength()) return JournalShape::Cut;
    bool lastSeen = false;
    for (std::size_t at = journalHeadLength(); at < text.size();) {
        const std::size_t newline = text.find('\n', at);
        if (newline == std::string::npos) {
            // A line without its end: what a write cut off leaves, when it
            // begins as the next line would.
            const std::string partial = text.substr(at);
            // After the last target "en" and "end" still count as a cut; "endx" is damage, being
            // longer than the end line and so unequal to it.
            const bool begins = lastSeen ? std::string(kEnd).compare(0, partial.size(), partial) == 0
                                         : beginsATargetLine(partial, moving);
            if (begins) return JournalShape::Cut;
            why = "a last line that begins no line of a journal";
            return JournalShape::Damaged;
        }
        const std::string line = text.substr(at, newline - at);
        at = newline + 1;
        if (lastSeen) {
            if (line == kEnd && at == text.size()) return JournalShape::Whole;
            why = line == kEnd ? "bytes after its end" : "a line after its last target";
            return JournalShape::Damaged;
        }
        JournalTarget target;
        if (!parseTargetLine(line, moving, target, why)) return JournalShape::Damaged;
        if (!targets.empty() && rankOf(target.kind) < rankOf(targets.back().kind)) {
            why = "its targets out of order";
            return JournalShape::Damaged;
        }
        lastSeen = target.kind == 'L';
        targets.push_back(std::move(target));
    }
    // The text stopped right after a line end with no end line read; a head with nothing behind it
    // comes here too.
    return JournalShape::Cut;
}

}  // namespace zpk
