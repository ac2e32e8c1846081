#include "Gzip.h"
#include "HeaderText.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace twserver {
namespace {

constexpr int GzipWindow = 15 + 16;  // zlib's largest window, with a gzip header and trailer

// One stream of each kind per worker thread, reset between replies: setting one up allocates
// zlib's window and tables (about 270 KB to compress) for each reply otherwise.
struct Deflater {
    z_stream stream{};
    int level = -1;
    ~Deflater()
    {
        if (level >= 0)
            deflateEnd(&stream);
    }
    z_stream &at(int wanted)
    {
        if (level == wanted) {
            deflateReset(&stream);
            return stream;
        }
        if (level >= 0)
            deflateEnd(&stream);
        level = -1;
        stream = {};
        if (deflateInit2(&stream, wanted, Z_DEFLATED, GzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        level = wanted;
        return stream;
    }
};

struct Inflater {
    z_stream stream{};
    bool ready = false;
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
    z_stream &get()
    {
        if (ready) {
            inflateReset(&stream);
            return stream;
        }
        stream = {};
        if (inflateInit2(&stream, GzipWindow) != Z_OK)
            throw std::bad_alloc();
        ready = true;
        return stream;
    }
};

// A weight in thousandths ("0", "0.5", "1.000"); nullopt when it is not one.
std::optional<int> weight(std::string_view q)
{
    if (q.empty() || (q[0] != '0' && q[0] != '1') || (q.size() > 1 && (q[1] != '.' || q.size() > 5)))
        return std::nullopt;
    int thousandths = (q[0] - '0') * 1000;
    int scale = 100;
    for (char c : q.substr(std::min<size_t>(2, q.size()))) {
        if (c < '0' || c > '9')
            return std::nullopt;
        thousandths += (c - '0') * scale;
        scale /= 10;
    }
    return thousandths <= 1000 ? std::optional(thousandths) : std::nullopt;
}

} // namespace

std::string GzipCompressed(std::string_view plain, int level)
{
    thread_local Deflater deflater;
    z_stream &z = deflater.at(level);
    std::string out(deflateBound(&z, uLong(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("cannot compress a reply");
    out.resize(z.total_out);
    out.shrink_to_fit();  // kept for long: only its own bytes, not the room deflateBound asked for
    return out;
}

std::optional<std::string> GzipInflated(std::string_view compressed, size_t size)
{
    thread_local Inflater inflater;
    z_stream &z = inflater.get();
    // One byte of room past the length, so that a longer stream shows itself.
    std::string out(size + 1, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    z.avail_in = uInt(compressed.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.avail_in != 0 || z.total_out != size)
        return std::nullopt;
    out.resize(size);
    return out;
}

std::optional<size_t> GzipStatedSize(std::string_view compressed)
{
    if (compressed.size() < 18)  // a header and a trailer at least
        return std::nullopt;
    const auto *end = reinterpret_cast<const unsigned char *>(compressed.data() + compressed.size());
    return size_t(end[-4]) | size_t(end[-3]) << 8 | size_t(end[-2]) << 16 | size_t(end[-1]) << 24;
}

bool AcceptsGzip(std::optional<std::string_view> acceptEncoding)
{
    if (!acceptEncoding)
        return false;  // no header: the reply goes out as it is, as old clients expect
    std::optional<int> gzip, identity, any;
    std::string_view rest = *acceptEncoding;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view element = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const size_t semicolon = element.find(';');
        const std::string_view coding = Trimmed(element.substr(0, semicolon));
        if (coding.empty())
            continue;
        std::optional<int> q = 1000;
        for (std::string_view params = semicolon == std::string_view::npos ? std::string_view() : element.substr(semicolon + 1);
             !params.empty();) {
            const size_t next = params.find(';');
            const std::string_view param = Trimmed(params.substr(0, next));
            params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
            const size_t equals = param.find('=');
            if (equals != std::string_view::npos && SameName(Trimmed(param.substr(0, equals)), "q"))
                q = weight(Trimmed(param.substr(equals + 1)));
        }
        if (!q)
            continue;  // a weight that is none: the element says nothing we can use
        std::optional<int> *slot = SameName(coding, "gzip") || SameName(coding, "x-gzip") ? &gzip
                                   : SameName(coding, "identity")                          ? &identity
                                   : coding == "*"                                         ? &any
                                                                                           : nullptr;
        if (slot)
            *slot = std::max(slot->value_or(0), *q);
    }
    // Identity is always there to fall back on; it wins only where the client ranks it higher.
    const int gzipWeight = gzip.value_or(any.value_or(0));
    return gzipWeight > 0 && gzipWeight >= identity.value_or(0);
}

} // namespace twserver
