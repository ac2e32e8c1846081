#pragma once
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tw {

// A file of a GET could not be created or written; what() carries the system's reason.
class FileWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// GETs with the agent name "Tunewren", straight from the server (no cache, no proxy), no extra
// headers. The HTTP status is not examined: an error page's body is a body like any other.

// The body as text (each read up to its first NUL); nullopt when the address cannot be opened.
std::optional<QByteArray> FetchText(const QString &address);

// Writes the whole body to path; false when the address cannot be opened. Makes sure the
// Images folder exists in every case. Throws FileWriteError when the file cannot be written.
bool DownloadFile(const QString &address, const QString &path);

// Writes the head of the body (reads of 513 bytes until 12000 or more) to path. A stop request,
// polled during the transfer, ends it as a failure.
bool DownloadFileHead(const QString &address, const QString &path, const std::function<bool()> &stopRequested = {});

// Bounds of a GET of outside data: a transfer that does not connect within 10 s, stalls for
// 15 s, runs longer than 60 s or goes beyond maxBytes ends there, as a failure.
struct BoundedGet {
    qint64 maxBytes;
    std::function<bool()> stopRequested = {};  // polled during the transfer; true ends it as a failure
};
// FetchText within bounds.
std::optional<QByteArray> FetchText(const QString &address, const BoundedGet &bounds);
// The whole body, every byte as read; nullopt when the address cannot be opened or the bounds end it.
std::optional<QByteArray> FetchBody(const QString &address, const BoundedGet &bounds);

// Hands an http or https address to the desktop's browser; any other address is ignored.
void OpenWebPage(const QString &address);

} // namespace tw
