// Pictures and media files. A name is one plain file name inside its folder: no separators, no
// "..", nothing hidden, and after resolving links the file must still lie in that folder.
#include "Service.h"

#include <fstream>
#include <memory>

#include <httplib.h>

namespace twserver {
namespace {

namespace fs = std::filesystem;

bool isPlainName(const std::string &name)
{
    return !name.empty() && name.size() <= 255 && name.front() != '.'
           && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::optional<fs::path> fileInside(const fs::path &folder, const std::string &name)
{
    if (!isPlainName(name))
        return std::nullopt;
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec)
        return std::nullopt;
    const fs::path file = fs::canonical(base / name, ec);
    if (ec || file.parent_path() != base || !fs::is_regular_file(file, ec))
        return std::nullopt;
    return file;
}

std::string mimeType(const fs::path &file)
{
    std::string ext = file.extension().string();
    for (char &c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".jpg" || ext == ".jpeg")
        return "image/jpeg";
    if (ext == ".png")
        return "image/png";
    if (ext == ".mp3")
        return "audio/mpeg";
    return "application/octet-stream";
}

void serveFrom(const fs::path &folder, const httplib::Request &req, httplib::Response &res)
{
    const auto file = fileInside(folder, req.matches[1].str());
    if (!file) {
        res.status = 404;
        res.set_content("Not found\n", "text/plain; charset=utf-8");
        return;
    }
    std::error_code ec;
    const auto size = fs::file_size(*file, ec);
    auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
    if (ec || !*in) {
        res.status = 404;
        res.set_content("Not found\n", "text/plain; charset=utf-8");
        return;
    }
    res.set_header("Accept-Ranges", "bytes");
    for (const auto &[first, last] : req.ranges) {
        if (first >= 0 && uintmax_t(first) >= size) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
    }
    // Streamed from the file; the server cuts out the byte range a request asks for.
    res.set_content_provider(size_t(size), mimeType(*file),
                             [in](size_t offset, size_t length, httplib::DataSink &sink) {
                                 char buffer[64 * 1024];
                                 in->clear();
                                 in->seekg(std::streamoff(offset));
                                 while (length > 0 && sink.is_writable()) {
                                     const size_t want = std::min(length, sizeof buffer);
                                     in->read(buffer, std::streamsize(want));
                                     const auto got = size_t(in->gcount());
                                     if (got == 0 || !sink.write(buffer, got))
                                         return false;
                                     length -= got;
                                 }
                                 return true;
                             });
}

} // namespace

void InstallFiles(httplib::Server &server, ServiceContext &ctx)
{
    server.Get(R"(/images/(.*))", [&ctx](const httplib::Request &req, httplib::Response &res) {
        serveFrom(ctx.imagesDir(), req, res);
    });
    server.Get(R"(/media/(.*))", [&ctx](const httplib::Request &req, httplib::Response &res) {
        serveFrom(ctx.mediaDir(), req, res);
    });
}

} // namespace twserver
