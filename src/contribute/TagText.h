#pragma once
// Text of ID3v2 frames, decoded by the frame's encoding byte into UTF-8. Plain C++ (no Qt).
#include <cstdint>
#include <string>
#include <string_view>

namespace tagtext {

// The encoding bytes of ID3v2 text.
inline constexpr std::uint8_t Latin1 = 0;   // ISO-8859-1; 0x80-0x9F as Windows-1252
inline constexpr std::uint8_t Utf16 = 1;    // UTF-16 led by a byte-order mark
inline constexpr std::uint8_t Utf16BE = 2;  // UTF-16 big-endian, no mark
inline constexpr std::uint8_t Utf8 = 3;

// Takes one string from the front of `bytes`: up to its terminator (one zero byte, or a zero
// code unit for UTF-16) or the end, and leaves `bytes` just after the terminator. The result is
// valid UTF-8: a broken sequence or a lone surrogate becomes U+FFFD, and a code unit cut off by
// the end is dropped. An unknown encoding reads as ISO-8859-1. `terminated`, when given, tells
// whether a terminator ended the string.
std::string TakeString(std::string_view &bytes, std::uint8_t encoding, bool *terminated = nullptr);

} // namespace tagtext
