#pragma once
// Small text helpers for reading reply heads and playlist files.
#include <algorithm>
#include <cctype>
#include <string>

namespace tw::audio {

inline std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Without blanks, tabs and line ends at either end.
inline std::string trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    const size_t b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

} // namespace tw::audio
