#pragma once
// `CmdParams`: the launcher's parameters. The parameter text is taken from the
// command line (the bytes between its last two double quotes) and parsed into
// a map of option keys to values. Keys begin with '-', are compared without
// regard to ASCII case and stored lower-case; each key takes at most the one
// token after it as its value. The set recognises the re-run marker in two
// forms: the text "reRun prcId=<id>" and the key "-reRun <id>".
//
// Texts are GBK bytes and are never converted. Nothing here reports malformed
// input: tokens that fit no rule are dropped, unreadable ids become 0, keys
// that normalise to empty are ignored.
#include <cstdint>
#include <map>
#include <string>

#include "os/platform.h"

class CmdParams {
public:
    // The text marker (case-sensitive) and the key marker (normalised).
    static const char kReRunText[];   // "reRun prcId="
    static const char kReRunKey[];    // "-reRun": set and removed by the launch sequence
    // The key that rebuild() always places last.
    static const char kUrlKey[];      // "-url"

    // The parameter text: after parse(), the parsed text verbatim; after a
    // set() or remove() that changed the map, the text rebuild() made.
    std::string params;
    // Normalised key -> value, ordered byte-wise (unsigned bytes).
    std::map<std::string, std::string> values;
    // Whether the last parse() found a re-run marker, and the id it carries
    // (0 when there is none or it cannot be read). Only parse() changes them.
    bool reRunMode = false;
    uint32_t processId = 0;

    // Takes the bytes strictly between the last two double quotes of the raw
    // command line (empty for null, or fewer than two quotes) and parses them.
    void parseCommandLine(const char* commandLine);
    // Replaces the whole state with what `text` holds.
    void parse(const std::string& text);

    // The form every key is stored and looked up in: trimmed (space, tab,
    // carriage return), ASCII lower-case, with a leading '-' added when it
    // has none. Empty for a key of blanks.
    static std::string normalizeKey(const std::string& key);

    bool has(const std::string& key) const;
    // The stored value, or the process-wide empty string when absent. The
    // reference is valid until the map changes.
    const std::string& get(const std::string& key) const;
    // Stores the value and rebuilds the text; nothing for a key of blanks.
    void set(const std::string& key, const std::string& value);
    // Erases the key and rebuilds the text; nothing (the text included) when
    // the key is not there.
    void remove(const std::string& key);
    // params = "key value " for every pair in map order except "-url", then
    // "-url value" (no space after it) when the map holds it.
    void rebuild();

    // Writes `params` up to its first zero byte, and one zero byte, to the
    // file at `path` (created or truncated). A link at `path` is replaced by
    // a plain file (safe_file_writer.h), never written through. False when
    // the file cannot be opened for writing or the link not replaced; a
    // failed write of a plain file is not detected.
    bool saveToFile(const std::string& path, xPlatform& platform = defaultPlatform()) const;
};
