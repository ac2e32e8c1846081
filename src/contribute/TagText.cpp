#include "contribute/TagText.h"

namespace tagtext {
namespace {

constexpr char32_t Replacement = 0xFFFD;

// Windows-1252 for 0x80..0x9F; its five unassigned bytes keep their own code points, as
// Windows itself maps them.
constexpr char16_t Windows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void Append(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string TakeLatin1(std::string_view &bytes)
{
    std::string out;
    std::size_t i = 0;
    for (; i < bytes.size() && bytes[i] != '\0'; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        Append(out, b >= 0x80 && b < 0xA0 ? char32_t(Windows1252[b - 0x80]) : char32_t(b));
    }
    bytes.remove_prefix(i < bytes.size() ? i + 1 : i);
    return out;
}

// Well-formed sequences pass; anything else (overlong, surrogate, beyond U+10FFFF, cut short)
// becomes one U+FFFD per byte that cannot start a sequence. A sequence cut off by the end goes.
std::string TakeUtf8(std::string_view &bytes)
{
    const std::size_t end = std::min(bytes.find('\0'), bytes.size());
    std::string out;
    std::size_t i = 0;
    while (i < end) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        const int length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (length == 0) {
            Append(out, Replacement);
            ++i;
            continue;
        }
        if (i + length > end) {
            bool prefix = true;  // a sound start that the end of the data cuts off
            for (std::size_t k = i + 1; k < end; ++k)
                prefix = prefix && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80;
            if (prefix && end == bytes.size())
                break;
        }
        char32_t c = b & (0x7F >> length);
        int k = 1;
        for (; k < length && i + k < end; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                break;
            c = c << 6 | (next & 0x3F);
        }
        const bool whole = k == length;
        const bool minimal = !(length == 3 && c < 0x800) && !(length == 4 && c < 0x10000);
        const bool scalar = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (whole && minimal && scalar) {
            out.append(bytes.data() + i, std::size_t(length));
            i += std::size_t(length);
        } else {
            Append(out, Replacement);
            ++i;
        }
    }
    bytes.remove_prefix(end < bytes.size() ? end + 1 : end);
    return out;
}

std::string TakeUtf16(std::string_view &bytes, bool bigEndian, bool markFirst)
{
    const auto unit = [&bytes](std::size_t i, bool big) {
        const auto hi = static_cast<unsigned char>(bytes[big ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(bytes[big ? i + 1 : i]);
        return char16_t(hi << 8 | lo);
    };
    std::size_t i = 0;
    if (markFirst && bytes.size() >= 2) {
        if (unit(0, true) == 0xFEFF) {
            bigEndian = true;
            i = 2;
        } else if (unit(0, false) == 0xFEFF) {
            bigEndian = false;
            i = 2;
        }
    }
    std::string out;
    char16_t high = 0;  // a high surrogate waiting for its pair
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t u = unit(i, bigEndian);
        if (u == 0)
            break;
        if (high) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                Append(out, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (u - 0xDC00));
                high = 0;
                continue;
            }
            Append(out, Replacement);
            high = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF)
            high = u;
        else if (u >= 0xDC00 && u <= 0xDFFF)
            Append(out, Replacement);
        else
            Append(out, u);
    }
    // A high surrogate whose pair the end cut off goes with it; one before a terminator is broken.
    if (high && i + 1 < bytes.size())
        Append(out, Replacement);
    bytes.remove_prefix(i + 1 < bytes.size() ? i + 2 : bytes.size());
    return out;
}

} // namespace

std::string TakeString(std::string_view &bytes, std::uint8_t encoding, bool *terminated)
{
    if (terminated) {
        // Where the terminator of this encoding stands, if anywhere.
        bool found = false;
        if (encoding == Utf16 || encoding == Utf16BE) {
            for (std::size_t i = 0; i + 1 < bytes.size() && !found; i += 2)
                found = bytes[i] == '\0' && bytes[i + 1] == '\0';
        } else {
            found = bytes.find('\0') != std::string_view::npos;
        }
        *terminated = found;
    }
    switch (encoding) {
    case Utf16:
        // The standard asks for a byte-order mark; a text without one is taken as little-endian,
        // the order of the Windows taggers that leave it out.
        return TakeUtf16(bytes, false, true);
    case Utf16BE:
        return TakeUtf16(bytes, true, false);
    case Utf8:
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF")  // a byte-order mark some taggers put first
            bytes.remove_prefix(3);
        return TakeUtf8(bytes);
    default:
        return TakeLatin1(bytes);
    }
}

} // namespace tagtext
