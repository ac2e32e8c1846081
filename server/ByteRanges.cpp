/*
 * Turns a Range header and a file size into the whole file, a list of parts clamped to the file,
 * or a refusal. Each comma-separated item is either a suffix "-N" or "first-last" with an optional
 * last. A malformed item makes the whole header ignored, while an item that starts past the end is
 * dropped.
 */
#include "ByteRanges.h"
#include "HeaderText.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace twserver {
namespace {

std::optional<uint64_t> number(std::string_view s)
{
    // Nineteen digits always fit in 64 bits, so longer text is refused before parsing; from_chars
    // also refuses a sign and trailing characters.
    if (s.empty() || s.size() > 19)
        return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

} // namespace

RangeChoice ChooseRanges(std::string_view header, uint64_t size)
{
    RangeChoice whole;
    header = Trimmed(header);
    if (header.substr(0, 6) != "bytes=")
        return whole;
    header.remove_prefix(6);
    RangeChoice out;
    out.kind = RangeChoice::Parts;
    size_t ranges = 0;
    while (true) {
        const size_t comma = header.find(',');
        const std::string_view range = Trimmed(header.substr(0, comma));
        // Empty items, as in "bytes=0-1,,5-6", are skipped and are not counted toward
        // MaxByteRanges.
        if (!range.empty()) {
            if (++ranges > MaxByteRanges)
                return {RangeChoice::Unsatisfiable, {}};
            const size_t dash = range.find('-');
            if (dash == std::string_view::npos)
                return whole;
            const std::string_view a = range.substr(0, dash), b = range.substr(dash + 1);
            if (a.empty()) {
                const auto suffix = number(b);
                if (!suffix)
                    return whole;
                // Example: "-500" on a 300-byte file gives 0-299, while "-0" or an empty file adds
                // nothing.
                if (*suffix > 0 && size > 0)
                    out.parts.push_back({size - std::min(*suffix, size), size - 1});
            } else {
                const auto first = number(a);
                // An empty last means up to the end: "10-" on a 50-byte file gives 10-49, and
                // "60-" on that file is dropped.
                const auto last = b.empty() ? std::optional<uint64_t>(UINT64_MAX) : number(b);
                if (!first || !last || *last < *first)
                    return whole;
                if (*first < size)
                    out.parts.push_back({*first, std::min(*last, size - 1)});
            }
        }
        if (comma == std::string_view::npos)
            break;
        header.remove_prefix(comma + 1);
    }
    // "bytes=" with no items is treated as no header.
    if (ranges == 0)
        return whole;
    if (out.parts.empty())
        return {RangeChoice::Unsatisfiable, {}};
    // Overlap is checked on a sorted copy so the parts keep the order they were asked for;
    // touching ranges such as 0-9,10-19 pass, but 0-9,9-19 is refused.
    std::vector<ByteRange> sorted = out.parts;
    std::sort(sorted.begin(), sorted.end(), [](const ByteRange &x, const ByteRange &y) { return x.first < y.first; });
    for (size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i].first <= sorted[i - 1].last)
            return {RangeChoice::Unsatisfiable, {}};
    return out;
}

} // namespace twserver
