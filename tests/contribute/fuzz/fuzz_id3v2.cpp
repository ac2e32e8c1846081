// libFuzzer target: every input is written to a file and read with LoadFromFile, the path the
// program uses. Besides the sanitizers, the reader's promises are checked on every input.
#include "contribute/ID3v2.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string g_path;

#define CHECK(cond)                                                                        \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__);         \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

void RemoveInputFile() { unlink(g_path.c_str()); }

const std::string TID3v2::*const Strings[] = {
    &TID3v2::title,    &TID3v2::artist,  &TID3v2::album,         &TID3v2::year,
    &TID3v2::genre,    &TID3v2::comment, &TID3v2::composer,      &TID3v2::encoder,
    &TID3v2::rightsMessage, &TID3v2::language, &TID3v2::link,    &TID3v2::recordingTime,
};

bool AllCleared(const TID3v2 &r)
{
    for (auto field : Strings)
        if (!(r.*field).empty())
            return false;
    return r.track == 0;
}

bool SameFields(const TID3v2 &a, const TID3v2 &b)
{
    for (auto field : Strings)
        if (a.*field != b.*field)
            return false;
    return a.exists == b.exists && a.version == b.version && a.size == b.size && a.track == b.track;
}

// Well-formed UTF-8: no stray, overlong or cut-short sequence, no surrogate, nothing past U+10FFFF.
bool ValidUtf8(const std::string &s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = c << 6 | (next & 0x3F);
        }
        if ((n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return false;
        i += n;
    }
    return true;
}

bool Trimmed(const std::string &s)
{
    return s.empty() || (static_cast<unsigned char>(s.front()) > 0x20 && static_cast<unsigned char>(s.back()) > 0x20);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The run script gives a private folder (in memory where it can) and removes it afterwards.
    const char *dir = std::getenv("TW_FUZZ_INPUT_DIR");
    if (!dir)
        dir = "/tmp";
    g_path = std::string(dir) + "/tw-fuzz-id3v2-" + std::to_string(getpid()) + ".mp3";
    std::atexit(RemoveInputFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    std::FILE *f = std::fopen(g_path.c_str(), "wb");
    CHECK(f != nullptr);
    CHECK(std::fwrite(data, 1, size, f) == size);
    CHECK(std::fclose(f) == 0);

    TID3v2 fresh;
    const bool result = fresh.LoadFromFile(g_path);

    // A reader that still holds the previous input's fields must end up the same.
    static TID3v2 reused;
    CHECK(reused.LoadFromFile(g_path) == result);
    CHECK(SameFields(fresh, reused));

    CHECK(result == (size >= 10));
    const bool tagged = size >= 10 && data[0] == 'I' && data[1] == 'D' && data[2] == '3';
    CHECK(fresh.exists == tagged);
    if (!tagged) {
        CHECK(fresh.version == 0 && fresh.size == 0 && AllCleared(fresh));
        return 0;
    }
    CHECK(fresh.version == data[3]);
    CHECK(fresh.size == 0 || (fresh.size >= 10 && std::size_t(fresh.size) <= size));
    if (fresh.version < 2 || fresh.version > 4 || fresh.size == 0)
        CHECK(AllCleared(fresh));
    for (auto field : Strings) {
        // 250 bytes of a frame, each at most 3 bytes of UTF-8 (U+FFFD, a Windows-1252 sign).
        CHECK((fresh.*field).size() <= 3 * 250);
        CHECK(ValidUtf8(fresh.*field));
        if (field != &TID3v2::genre) // genre keeps what follows its last ")"
            CHECK(Trimmed(fresh.*field));
    }
    return 0;
}
