/*
 * Makes and reads single gzip streams with zlib, so tests can build compressed bodies and check
 * compressed ones; window bits 15 + 16 pick the gzip wrapper instead of raw zlib in both
 * directions.
 */
#include "GzipBytes.h"

#include <zlib.h>

namespace tw::test {

std::string Gzipped(std::string_view plain)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives enough room for the whole output, so the one deflate call with Z_FINISH
    // can finish the stream without a second pass.
    std::string out(deflateBound(&z, uLong(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::optional<std::string> Gunzipped(std::string_view compressed)
{
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    z.avail_in = uInt(compressed.size());
    std::string out;
    int rc = Z_OK;
    char chunk[65536];
    // Inflate runs 64 KiB at a time until it stops returning Z_OK, appending whatever each round
    // produced.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
    }
    // Accepted only when the stream reached its end and no input is left over, so truncated input
    // or trailing bytes give nullopt.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? std::optional(out) : std::nullopt;
}

} // namespace tw::test
