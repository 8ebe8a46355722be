#pragma once
// A zpk command's argument parser run over words, as a test writes them.
#include <string>
#include <vector>

namespace testsupport {

// Runs `parse` over `words` as the words after "zpk <command>" (the
// parser's first word is then 2).
template <typename Arguments>
int parseCommandWords(int (*parse)(int, char**, int, Arguments&), const char* command, std::vector<std::string> words,
                      Arguments& arguments) {
    std::vector<char*> argv{const_cast<char*>("zpk"), const_cast<char*>(command)};
    for (std::string& word : words) argv.push_back(word.data());
    return parse(int(argv.size()), argv.data(), 2, arguments);
}

}  // namespace testsupport
