#pragma once
// What the service accepts in the fields it stores. Replies are one value per line, so no stored
// value may hold a line break (or any other control character): it would shift every later line.
#include <string>
#include <string_view>

namespace twserver {

bool HasControlCharacters(std::string_view text);

// Letters, digits, space, "_", "-" and "."; 2 to 32 characters; no space at either end.
bool IsValidMemberName(std::string_view name);
// 1 to 64 characters, no control characters, not only spaces.
bool IsValidPlaylistName(std::string_view name);
// A text field of a track: no control characters, at most 200 characters of UTF-8 and 800 bytes
// (empty allowed here).
bool IsValidTrackText(std::string_view text);
// An absolute http or https address without control characters or spaces, at most 2000 bytes.
bool IsWebAddress(std::string_view address);

inline constexpr size_t MinPasswordLength = 8;  // for passwords members choose
inline constexpr size_t MaxPasswordLength = 256;

// "text" with control characters turned into spaces, for echoing outside input on one line.
std::string OneLine(std::string_view text);
// The same, appended to out.
void AppendOneLine(std::string &out, std::string_view text);

} // namespace twserver
