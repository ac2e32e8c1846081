#include "contribute/ID3v2.h"

#include "contribute/TagText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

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

// The frame layout of a tag version: 2 has three-letter identifiers and 3-byte sizes without
// flags; 3 and 4 four-letter identifiers, 4-byte sizes and two flag bytes; 4's sizes are synchsafe.
struct FrameLayout
{
    std::size_t idLength, sizeLength, headerSize;
    bool synchsafeSizes;
};

constexpr FrameLayout LayoutOf(std::uint8_t version)
{
    if (version == 2)
        return {3, 3, 6, false};
    return {4, 4, 10, version == 4};
}

// The three-letter identifiers of version 2 and the frames they stand for.
constexpr std::pair<std::string_view, std::string_view> Version2Names[] = {
    {"TT2", "TIT2"}, {"TP1", "TPE1"}, {"TAL", "TALB"}, {"TRK", "TRCK"}, {"TYE", "TYER"},
    {"TCO", "TCON"}, {"COM", "COMM"}, {"TCM", "TCOM"}, {"TEN", "TENC"}, {"TCR", "TCOP"},
    {"TLA", "TLAN"}, {"WXX", "WXXX"}, {"TLE", "TLEN"},
};

std::size_t SlotOfFrame(std::string_view identifier)
{
    if (identifier.size() == 3) {
        for (const auto &[old, current] : Version2Names)
            if (old == identifier)
                return SlotOf(current);
        return KnownFrames.size();
    }
    return SlotOf(identifier);
}

// The tag's bytes after its header, in order. Where the whole tag is unsynchronised (versions 2
// and 3), every 0xFF 0x00 reads as 0xFF; positions are those in the file.
class TagBytes
{
public:
    TagBytes(std::FILE *f, off_t position, bool unsynchronised)
        : m_file(f), m_position(position), m_unsynchronised(unsynchronised)
    {
    }

    off_t position() const { return m_position; }

    bool read(char *out, std::size_t n)
    {
        if (!m_unsynchronised) {
            if (std::fread(out, 1, n, m_file) != n)
                return false;
            m_position += off_t(n);
            return true;
        }
        for (std::size_t i = 0; i < n; ++i) {
            int c = next();
            if (c == 0 && m_afterFF)
                c = next();
            if (c == EOF)
                return false;
            m_afterFF = c == 0xFF;
            out[i] = char(c);
        }
        return true;
    }

    // Moves past n bytes; an unsynchronised tag is read through, at most to `limit`.
    bool skip(std::uint64_t n, off_t limit)
    {
        if (!m_unsynchronised) {
            m_position += off_t(n);
            return fseeko(m_file, m_position, SEEK_SET) == 0;
        }
        char c;
        for (std::uint64_t i = 0; i < n && m_position < limit; ++i)
            if (!read(&c, 1))
                return false;
        return true;
    }

private:
    int next()
    {
        const int c = std::fgetc(m_file);
        if (c != EOF)
            ++m_position;
        return c;
    }

    std::FILE *m_file;
    off_t m_position;
    bool m_unsynchronised;
    bool m_afterFF = false;
};

// 0xFF 0x00 back to 0xFF, for a version-4 frame that is unsynchronised on its own.
std::string Resynchronised(std::string_view data)
{
    std::string out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += data[i];
        if (data[i] == '\xFF' && i + 1 < data.size() && data[i + 1] == '\0')
            ++i;
    }
    return out;
}

std::uint32_t FrameSizeOf(const unsigned char *bytes, const FrameLayout &layout)
{
    std::uint32_t size = 0;
    bool synchsafe = layout.synchsafeSizes;
    for (std::size_t i = 0; i < layout.sizeLength; ++i)
        synchsafe = synchsafe && bytes[i] < 0x80;  // a top bit set: a plain size, as some taggers wrote
    for (std::size_t i = 0; i < layout.sizeLength; ++i)
        size = synchsafe ? size << 7 | bytes[i] : size << 8 | bytes[i];
    return size;
}

// Version-4 frame flags (second byte) that change where a frame's value lies.
constexpr std::uint8_t GroupingFlag = 0x40, CompressionFlag = 0x08, EncryptionFlag = 0x04,
                       UnsynchronisationFlag = 0x02, DataLengthFlag = 0x01;

// The value of a version-4 frame from its stored data: the bytes that the flags put before it
// (group, encryption method, data length) go, and its own unsynchronisation is undone. Empty for
// a compressed or encrypted frame, which holds no readable text.
std::string Version4Value(std::string data, std::uint8_t flags, bool tagUnsynchronised)
{
    if (flags & (CompressionFlag | EncryptionFlag))
        return {};
    std::size_t prefix = 0;
    if (flags & GroupingFlag)
        prefix += 1;
    if (flags & DataLengthFlag)
        prefix += 4;
    data.erase(0, std::min(prefix, data.size()));
    if ((flags & UnsynchronisationFlag) || tagUnsynchronised)
        data = Resynchronised(data);
    if (data.size() > FrameValueSize)
        data.resize(FrameValueSize);
    return data;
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
    if (fseeko(f.get(), off_t(HeaderSize), SEEK_SET) != 0)
        return;
    const std::uint8_t version = info.majorVersion;
    const FrameLayout layout = LayoutOf(version);
    const bool unsynchronised = info.flags & 0x80;
    // Version 4 unsynchronises frame by frame, so its frame headers read as they stand.
    TagBytes tag(f.get(), off_t(HeaderSize), unsynchronised && version != 4);
    while (tag.position() < tagSize && tag.position() < length) {
        unsigned char header[HeaderSize];
        if (!tag.read(reinterpret_cast<char *>(header), layout.headerSize))
            return;
        if (header[0] < 'A' || header[0] > 'Z') // padding
            return;
        const std::uint32_t frameSize = FrameSizeOf(header + layout.idLength, layout);
        const std::uint8_t formatFlags = version == 4 ? header[9] : 0;

        // A version-4 frame may carry up to 5 bytes before its value, and its own
        // unsynchronisation can double what is stored for 250 bytes of value.
        const std::size_t stored = version == 4 ? 2 * FrameValueSize + 5 : FrameValueSize;
        const std::size_t wanted = std::min<std::size_t>(frameSize, stored);
        std::string value(wanted, '\0');
        if (!tag.read(value.data(), wanted))
            return;
        if (version == 4)
            value = Version4Value(std::move(value), formatFlags, unsynchronised);
        const std::string_view identifier(reinterpret_cast<const char *>(header), layout.idLength);
        if (const std::size_t slot = SlotOfFrame(identifier); slot < KnownFrames.size())
            info.frameTexts[slot] = std::move(value); // a later frame replaces an earlier one

        if (!tag.skip(frameSize - wanted, off_t(tagSize)))
            return;
    }
}

// Removes leading and trailing bytes 0x00..0x20 (zero fill, spaces, line ends).
std::string Trim(std::string_view s)
{
    const auto kept = [](char c) { return static_cast<unsigned char>(c) > 0x20; };
    const auto first = std::find_if(s.begin(), s.end(), kept);
    const auto last = std::find_if(s.rbegin(), s.rend(), kept).base();
    return first < last ? std::string(first, last) : std::string();
}

// The encoding byte that opens a frame's value; a value that opens with no known one is read
// whole as ISO-8859-1.
std::uint8_t EncodingOf(std::string_view &value)
{
    if (value.empty() || static_cast<unsigned char>(value.front()) > tagtext::Utf8)
        return tagtext::Latin1;
    const auto encoding = static_cast<std::uint8_t>(value.front());
    value.remove_prefix(1);
    return encoding;
}

// A text frame: the encoding byte, then the text (of several strings, the first), trimmed.
std::string TextOf(std::string_view value)
{
    const std::uint8_t encoding = EncodingOf(value);
    return Trim(tagtext::TakeString(value, encoding));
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
    std::string text = TextOf(value);
    if (const auto slash = text.find('/'); slash != std::string::npos)
        text.resize(slash);
    return static_cast<std::uint8_t>(WholeNumberOf(text)); // modulo 256
}

// '(17)Rock' gives 'Rock'; a bare reference '(17)' gives an empty genre.
std::string GenreOf(std::string_view value)
{
    std::string text = TextOf(value);
    if (const auto paren = text.rfind(')'); paren != std::string::npos)
        text.erase(0, paren + 1);
    return text;
}

// The encoding byte, `skip` bytes more (a comment's language), a description ended by the
// encoding's terminator, then the text in `textEncoding` (the encoding byte's when unset). A
// description that no terminator ends is taken for the text.
std::string AfterDescription(std::string_view value, std::size_t skip, std::optional<std::uint8_t> textEncoding = {})
{
    // The first byte goes whatever it holds, as the layout has it.
    const std::uint8_t encoding = value.empty() || static_cast<unsigned char>(value.front()) > tagtext::Utf8
                                      ? tagtext::Latin1
                                      : static_cast<std::uint8_t>(value.front());
    value.remove_prefix(std::min(skip + 1, value.size()));
    std::string_view rest = value;
    bool terminated = false;
    tagtext::TakeString(rest, encoding, &terminated);
    if (!terminated)
        rest = value;
    return Trim(tagtext::TakeString(rest, textEncoding.value_or(encoding)));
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
    // Version 2 with its compression flag has no scheme to undo it: the tag is left unread.
    const bool readable = version == 3 || version == 4 || (version == 2 && !(info.flags & 0x40));
    if (!readable || size == 0)
        return true;

    CollectFrames(path, tagSize, info);
    const auto &slots = info.frameTexts;
    title = TextOf(slots[Slot("TIT2")]);
    artist = TextOf(slots[Slot("TPE1")]);
    album = TextOf(slots[Slot("TALB")]);
    track = TrackNumberOf(slots[Slot("TRCK")]);
    year = TextOf(slots[Slot("TYER")]);
    genre = GenreOf(slots[Slot("TCON")]);
    comment = AfterDescription(slots[Slot("COMM")], 3);
    composer = TextOf(slots[Slot("TCOM")]);
    encoder = TextOf(slots[Slot("TENC")]);
    rightsMessage = TextOf(slots[Slot("TCOP")]);
    language = TextOf(slots[Slot("TLAN")]);
    link = AfterDescription(slots[Slot("WXXX")], 0, tagtext::Latin1); // an address is ISO-8859-1
    recordingTime = TextOf(slots[Slot("TDRC")]);
    return true;
}
