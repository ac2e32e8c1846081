/*
 * Decides whether values bound for storage fit the service's limits, and flattens outside text
 * onto one line for echoing. Each check looks at bytes as unsigned char, so the bytes of
 * multi-byte UTF-8 (0x80 and above) are never taken for control characters. OneLine is
 * AppendOneLine into a fresh string.
 */
#include "FieldRules.h"

#include <cctype>

namespace twserver {

bool HasControlCharacters(std::string_view text)
{
    // Tab, newline and carriage return are all below 0x20, so any of them makes the text unfit.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

bool IsValidMemberName(std::string_view name)
{
    // size() counts bytes, but the loop below lets only ASCII through, so bytes equal characters
    // here.
    if (name.size() < 2 || name.size() > 32 || name.front() == ' ' || name.back() == ' ')
        return false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                         || c == ' ' || c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

bool IsValidPlaylistName(std::string_view name)
{
    // size() counts bytes, so a name in three-byte characters holds at most 21 of them;
    // find_first_not_of refuses a name of spaces only, such as "   ".
    return !name.empty() && name.size() <= 64 && !HasControlCharacters(name)
           && name.find_first_not_of(' ') != std::string_view::npos;
}

bool IsValidTrackText(std::string_view text)
{
    // Characters, as the refusal says: a tag's é, ß or 日本 takes two or three bytes each. The
    // byte bound holds for any bytes, also those that are no UTF-8.
    constexpr size_t MaxCharacters = 200, MaxBytes = 4 * MaxCharacters;
    size_t characters = 0;
    for (unsigned char c : text)
        characters += (c & 0xC0) != 0x80;  // every byte but a continuation byte starts one
    return characters <= MaxCharacters && text.size() <= MaxBytes && !HasControlCharacters(text);
}

bool IsWebAddress(std::string_view address)
{
    if (address.size() > 2000 || HasControlCharacters(address) || address.find(' ') != std::string_view::npos)
        return false;
    auto startsWith = [&](std::string_view prefix) {
        if (address.size() <= prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i])
                return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

std::string OneLine(std::string_view text)
{
    std::string out;
    AppendOneLine(out, text);
    return out;
}

void AppendOneLine(std::string &out, std::string_view text)
{
    // Only the appended part is rewritten, so out's earlier text stays as it was: "a\n" plus
    // "b\tc" gives "a\nb c".
    const size_t at = out.size();
    out += text;
    for (size_t i = at; i < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) < 0x20 || out[i] == 0x7F)
            out[i] = ' ';
}

} // namespace twserver
