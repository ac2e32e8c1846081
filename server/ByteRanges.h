#pragma once
// The Range header of a request for a file of a known size. Only what the file holds is ever
// promised: ranges are clamped to the file, few, and never overlap (overlaps are how a small
// request asks for a huge reply).
#include <cstdint>
#include <string_view>
#include <vector>

namespace twserver {

struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
    uint64_t length() const { return last - first + 1; }
};

struct RangeChoice {
    enum Kind { Whole, Parts, Unsatisfiable } kind = Whole;
    std::vector<ByteRange> parts;  // in the order asked for
};

inline constexpr size_t MaxByteRanges = 8;

// A header that is not a valid "bytes=" list is ignored (the whole file goes out); too many
// ranges or overlapping ones are refused like ranges past the end.
RangeChoice ChooseRanges(std::string_view header, uint64_t size);

} // namespace twserver
