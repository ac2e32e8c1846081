/*
 * Builds the libmicrohttpd reply for a Response that carries a file, following the range choice
 * ChooseRanges makes from the request's Range header. The whole file and a single range are sent
 * straight from a duplicate of the file's descriptor. Several ranges become a multipart/byteranges
 * body: a Multipart object lists literal part heads and file slices, and libmicrohttpd's read
 * callback pulls bytes from it. A Range header is read only while the status is still 200, and
 * res.status and contentType are rewritten to match what is actually sent.
 */
#include "FileReply.h"
#include "ByteRanges.h"
#include "HttpServer.h"

#include <atomic>
#include <cstring>

#include <unistd.h>

#include <microhttpd.h>

namespace twserver {
namespace {

// A reply of several byte ranges: literal part heads between slices of the file.
struct Multipart {
    // One stretch of the body: literal text, or, when text is empty, a slice of the file given by
    // offset and length.
    struct Piece {
        std::string text;
        uint64_t offset = 0, length = 0;  // of the file, when text is empty
    };
    // Shared with the Response, so the descriptor stays open until libmicrohttpd frees this
    // Multipart.
    std::shared_ptr<FileBody> file;
    std::vector<Piece> pieces;
    // Sum of all piece sizes, the body length announced to libmicrohttpd.
    uint64_t total = 0;

    // Walks the pieces from the start on each call to find the one holding pos, and returns at
    // most the rest of that piece, so one call never spans two pieces. Example: pieces of 60, 100
    // and 60 bytes with pos 70 select the second piece, 10 bytes in, and read up to 90 bytes from
    // its file offset plus 10.
    ssize_t read(uint64_t pos, char *buf, size_t max)
    {
        uint64_t start = 0;
        for (const Piece &p : pieces) {
            const uint64_t size = p.text.empty() ? p.length : p.text.size();
            if (pos < start + size) {
                const uint64_t within = pos - start;
                const size_t n = size_t(std::min<uint64_t>(max, size - within));
                if (!p.text.empty()) {
                    std::memcpy(buf, p.text.data() + within, n);
                    return ssize_t(n);
                }
                // A short or failed read of the file (0 or -1) ends the reply with an error rather
                // than sending a truncated body.
                const ssize_t got = pread(file->fd, buf, n, off_t(p.offset + within));
                return got > 0 ? got : MHD_CONTENT_READER_END_WITH_ERROR;
            }
            start += size;
        }
        return MHD_CONTENT_READER_END_OF_STREAM;
    }
};

} // namespace

MHD_Response *FileReply(const Request &req, Response &res, std::string &contentType)
{
    const FileBody &f = *res.file;
    // Any status other than 200 skips parsing the Range header entirely.
    const RangeChoice choice = res.status == 200 ? ChooseRanges(req.get_header_value("Range"), f.size) : RangeChoice{};
    const std::string total = std::to_string(f.size);
    if (choice.kind == RangeChoice::Unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + total);
        // Cleared so that toReply adds no Content-Type to the empty 416 reply.
        contentType.clear();
        return MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    }
    if (choice.kind == RangeChoice::Whole) {
        // libmicrohttpd closes the descriptor it is given, so it gets a duplicate and FileBody
        // keeps the original.
        const int fd = dup(f.fd);
        return fd < 0 ? nullptr : MHD_create_response_from_fd64(f.size, fd);
    }
    res.status = 206;
    if (choice.parts.size() == 1) {
        const ByteRange r = choice.parts.front();
        res.set_header("Content-Range", "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + total);
        const int fd = dup(f.fd);
        return fd < 0 ? nullptr : MHD_create_response_from_fd_at_offset64(r.length(), fd, r.first);
    }
    // Atomic because replies are built on several worker threads; each multipart reply gets a
    // different boundary.
    static std::atomic<unsigned> counter{0};
    const std::string boundary = "tunewren-part-" + std::to_string(++counter);
    auto *m = new Multipart{res.file, {}, 0};
    for (const ByteRange &r : choice.parts) {
        // Each part head starts with CRLF, which also ends the previous slice before the next
        // delimiter.
        m->pieces.push_back({"\r\n--" + boundary + "\r\nContent-Type: " + contentType + "\r\nContent-Range: bytes "
                                 + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + total + "\r\n\r\n",
                             0, 0});
        m->pieces.push_back({{}, r.first, r.length()});
    }
    m->pieces.push_back({"\r\n--" + boundary + "--\r\n", 0, 0});
    for (const auto &p : m->pieces)
        m->total += p.text.empty() ? p.length : p.text.size();
    contentType = "multipart/byteranges; boundary=" + boundary;
    return MHD_create_response_from_callback(
        m->total, 64 * 1024,
        [](void *cls, uint64_t pos, char *buf, size_t max) { return static_cast<Multipart *>(cls)->read(pos, buf, max); },
        m, [](void *cls) { delete static_cast<Multipart *>(cls); });
}

} // namespace twserver
