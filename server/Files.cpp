// Pictures and media files. A name is one plain file name inside its folder: no separators, no
// "..", nothing hidden, and after resolving links the file must still lie in that folder.
#include "HttpServer.h"
#include "Service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

void serveFrom(const fs::path &folder, const Request &req, Response &res)
{
    const auto file = fileInside(folder, req.matches[1]);
    const int fd = file ? ::open(file->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        res.status = 404;
        res.set_content("Not found\n", "text/plain; charset=utf-8");
        return;
    }
    // Sent from the file; the HTTP layer cuts out the byte ranges a request asks for.
    res.set_file(fd, uint64_t(st.st_size), mimeType(*file));
}

} // namespace

void InstallFiles(HttpServer &server, ServiceContext &ctx)
{
    server.Get(R"(/images/(.*))", [&ctx](const Request &req, Response &res) {
        serveFrom(ctx.imagesDir(), req, res);
    });
    server.Get(R"(/media/(.*))", [&ctx](const Request &req, Response &res) {
        serveFrom(ctx.mediaDir(), req, res);
    });
}

} // namespace twserver
