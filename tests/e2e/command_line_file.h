#pragma once
// The command line a test or the bench hands to a spawner as a file: its
// bytes as they stand, so that no shell or Wine quoting touches them.
#include <cstdio>
#include <vector>

// The file's bytes followed by a terminating zero, ready for CreateProcessA;
// false when it cannot be opened.
inline bool readCommandLineFile(const char* path, std::vector<char>& line) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    line.clear();
    for (int c; (c = std::fgetc(file)) != EOF;) line.push_back(static_cast<char>(c));
    std::fclose(file);
    line.push_back('\0');
    return true;
}
