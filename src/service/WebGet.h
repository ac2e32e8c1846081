#pragma once
#include "service/RequestWait.h"

#include <QByteArray>
#include <QString>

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
// A GET made on the window thread lets the window go on painting while it waits (RunRequest).
// One that cannot connect in time or receives nothing for a while fails, as one that cannot be
// opened does.

// What a downloaded picture may weigh; a larger body fails.
inline constexpr qint64 MaxPictureDownload = 4 * 1024 * 1024;

// The body as text (each read up to its first NUL); nullopt when the address cannot be opened.
std::optional<QByteArray> FetchText(const QString &address);

// Writes the whole body to path; false when the address cannot be opened, a limit ended the
// transfer, the body is longer than maxBytes (-1: no cap) or cancel was set, and then no part of
// it is left at path. Makes sure the Images folder exists in every case. Throws FileWriteError
// when the file cannot be written.
bool DownloadFile(const QString &address, const QString &path, qint64 maxBytes = MaxPictureDownload,
                  const StopFlag *cancel = nullptr);

// Writes the head of the body (reads of 513 bytes until 12000 or more) to path.
bool DownloadFileHead(const QString &address, const QString &path);

// Hands an http or https address to the desktop's browser; any other address is ignored.
void OpenWebPage(const QString &address);

} // namespace tw
