#pragma once
// gzip content coding of replies (RFC 1952 through zlib) and what a request's Accept-Encoding
// allows.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace twserver {

// Level 1: on search replies it keeps most of what higher levels gain, for a fraction of the CPU.
inline constexpr int ReplyGzipLevel = 1;

std::string GzipCompressed(std::string_view plain, int level = ReplyGzipLevel);

// The bytes of a gzip stream, which must inflate to exactly `size` bytes (the length the stream
// was made from): a stream that is damaged, longer or shorter gives nothing, and no more than
// `size` bytes are ever written.
std::optional<std::string> GzipInflated(std::string_view compressed, size_t size);

// The length a gzip stream says it inflates to (its trailer's ISIZE, the length modulo 2^32).
std::optional<size_t> GzipStatedSize(std::string_view compressed);

// Whether a request's Accept-Encoding header (nullopt when absent) lets a reply be gzip-coded:
// gzip (or x-gzip), or else "*", with a weight above 0 and not below the weight identity is
// given by name.
bool AcceptsGzip(std::optional<std::string_view> acceptEncoding);

} // namespace twserver
