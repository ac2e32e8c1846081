#include "contribute/ID3v2.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

constexpr std::size_t HeaderSize = 10;     // tag header and frame header alike
constexpr std::size_t FrameValueSize = 250; // bytes kept of any frame

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenForReading(const std::string &path)
{
    // A NUL inside the name would silently open a different file.
    if (path.find('\0') != std::string::npos)
        return nullptr;
    return File(std::fopen(path.c_str(), "rb"));
}

// Length of the open file, or -1. Leaves the position undefined.
off_t LengthOf(std::FILE *f)
{
    if (fseeko(f, 0, SEEK_END) != 0)
        return -1;
    return ftello(f);
}

constexpr std::size_t SlotOf(std::string_view identifier)
{
    for (std::size_t i = 0; i < KnownFrames.size(); ++i)
        if (KnownFrames[i] == identifier)
            return i;
    return KnownFrames.size();
}

// Slot of a known identifier; an unknown one fails the build.
consteval std::size_t Slot(std::string_view identifier)
{
    const std::size_t slot = SlotOf(identifier);
    if (slot == KnownFrames.size())
        throw "not a known frame";
    return slot;
}

// Synchsafe by the standard, but every byte is used whole here, top bit included.
std::int64_t TagSizeOf(const TagInfo &info)
{
    const auto &b = info.sizeBytes;
    const std::int64_t size = std::int64_t(b[0]) * 2097152 + std::int64_t(b[1]) * 16384
                              + std::int64_t(b[2]) * 128 + b[3] + std::int64_t(HeaderSize);
    return size > info.fileSize ? 0 : size;
}

// Reads the 10 header bytes and the file's length; false when the file cannot be opened or is
// shorter than a header.
bool ReadHeader(const std::string &path, TagInfo &info)
{
    File f = OpenForReading(path);
    if (!f)
        return false;
    unsigned char header[HeaderSize];
    if (std::fread(header, 1, HeaderSize, f.get()) != HeaderSize)
        return false;
    std::copy_n(header, 3, info.fileIdentifier.begin());
    info.majorVersion = header[3];
    info.revision = header[4];
    info.flags = header[5];
    std::copy_n(header + 6, 4, info.sizeBytes.begin());
    // No tag size reaches 2 GiB, so a longer file saturates instead of wrapping.
    const off_t length = LengthOf(f.get());
    info.fileSize = std::int32_t(std::clamp<off_t>(length, 0, std::numeric_limits<std::int32_t>::max()));
    return true;
}

// Fills info.frameTexts from the frames after the header. Any short read or failed seek ends
// the scan; what was collected before it stands.
void CollectFrames(const std::string &path, std::int64_t tagSize, TagInfo &info)
{
    File f = OpenForReading(path);
    if (!f)
        return;
    const off_t length = LengthOf(f.get());
    // An extended header is not skipped: its size field, which begins with a zero byte, ends the scan.
    off_t position = HeaderSize;
    if (fseeko(f.get(), position, SEEK_SET) != 0)
        return;
    while (position < tagSize && position < length) {
        unsigned char header[HeaderSize];
        if (std::fread(header, 1, HeaderSize, f.get()) != HeaderSize)
            return;
        if (header[0] < 'A' || header[0] > 'Z') // padding
            return;
        const std::uint32_t frameSize = std::uint32_t(header[4]) << 24 | std::uint32_t(header[5]) << 16
                                        | std::uint32_t(header[6]) << 8 | std::uint32_t(header[7]);
        const off_t dataStart = position + off_t(HeaderSize);

        std::string value(FrameValueSize, '\0');
        const std::size_t wanted = std::min<std::size_t>(frameSize, FrameValueSize);
        if (std::fread(value.data(), 1, wanted, f.get()) != wanted)
            return;
        const std::string_view identifier(reinterpret_cast<const char *>(header), 4);
        if (const std::size_t slot = SlotOf(identifier); slot < KnownFrames.size())
            info.frameTexts[slot] = std::move(value); // a later frame replaces an earlier one

        position = dataStart + off_t(frameSize);
        if (fseeko(f.get(), position, SEEK_SET) != 0)
            return;
    }
}

// Removes leading and trailing bytes 0x00..0x20 (the encoding byte, zero fill, spaces).
std::string Trim(std::string_view s)
{
    const auto kept = [](char c) { return static_cast<unsigned char>(c) > 0x20; };
    const auto first = std::find_if(s.begin(), s.end(), kept);
    const auto last = std::find_if(s.rbegin(), s.rend(), kept).base();
    return first < last ? std::string(first, last) : std::string();
}

// Optional sign and decimal digits, nothing else, within 32 bits; otherwise 0.
std::int32_t WholeNumberOf(std::string_view s)
{
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() < '0' || s.front() > '9')
        return 0;
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (error != std::errc() || end != s.data() + s.size())
        return 0;
    if (negative)
        n = -n;
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        return 0;
    return std::int32_t(n);
}

std::uint8_t TrackNumberOf(std::string_view value)
{
    std::string text = Trim(value);
    if (const auto slash = text.find('/'); slash != std::string::npos)
        text.resize(slash);
    return static_cast<std::uint8_t>(WholeNumberOf(text)); // modulo 256
}

// '(17)Rock' gives 'Rock'; a bare reference '(17)' gives an empty genre.
std::string GenreOf(std::string_view value)
{
    std::string text = Trim(value);
    if (const auto paren = text.rfind(')'); paren != std::string::npos)
        text.erase(0, paren + 1);
    return text;
}

// Skips a prefix of fixed width (encoding byte, and for a comment the language), then the
// zero-terminated description, and trims what remains.
std::string AfterDescription(std::string_view value, std::size_t prefix)
{
    value.remove_prefix(std::min(prefix, value.size()));
    if (const auto zero = value.find('\0'); zero != std::string_view::npos)
        value.remove_prefix(zero + 1);
    return Trim(value);
}

} // namespace

std::string TrimTagText(std::string_view text) { return Trim(text); }

void TID3v2::Clear()
{
    exists = false;
    version = 0;
    size = 0;
    track = 0;
    for (std::string *s : {&title, &artist, &album, &year, &genre, &comment, &composer, &encoder,
                           &rightsMessage, &language, &link, &recordingTime})
        s->clear();
}

bool TID3v2::LoadFromFile(const std::string &path)
{
    Clear();
    TagInfo info;
    if (!ReadHeader(path, info))
        return false;
    if (std::string_view(info.fileIdentifier.data(), 3) != "ID3")
        return true;

    exists = true;
    version = info.majorVersion;
    const std::int64_t tagSize = TagSizeOf(info);
    size = std::int32_t(tagSize);
    if (version != 3 || size == 0)
        return true;

    CollectFrames(path, tagSize, info);
    const auto &slots = info.frameTexts;
    title = Trim(slots[Slot("TIT2")]);
    artist = Trim(slots[Slot("TPE1")]);
    album = Trim(slots[Slot("TALB")]);
    track = TrackNumberOf(slots[Slot("TRCK")]);
    year = Trim(slots[Slot("TYER")]);
    genre = GenreOf(slots[Slot("TCON")]);
    comment = AfterDescription(slots[Slot("COMM")], 4);
    composer = Trim(slots[Slot("TCOM")]);
    encoder = Trim(slots[Slot("TENC")]);
    rightsMessage = Trim(slots[Slot("TCOP")]);
    language = Trim(slots[Slot("TLAN")]);
    link = AfterDescription(slots[Slot("WXXX")], 1);
    recordingTime = Trim(slots[Slot("TDRC")]);
    return true;
}
