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
// headers. FetchText, DownloadFile and DownloadFileHead do not examine the HTTP status: an error
// page's body is a body like any other to them.

// One GET whose body the caller takes in reads of a fixed size (the way its consumer reads).
struct StreamedGet {
    size_t readSize = 1025;
    // Once, before the first read (after the transfer for an empty body): the final reply's HTTP
    // status and its Content-Length, -1 when it gives none. False stops the transfer.
    std::function<bool(long status, qint64 contentLength)> onHead;
    // Each read in order; only the last may be shorter. False stops the transfer.
    std::function<bool(const char *data, size_t size)> onRead;
    // Asked now and then, also while the transfer waits for the network; false stops it.
    std::function<bool()> keepGoing;
    // Ends a transfer that has received nothing for this long (0: never).
    long stallSeconds = 0;
};

struct GetOutcome {
    bool opened = false;    // a reply came from a server
    bool complete = false;  // the body arrived to its end: not stopped, not broken off
    long status = 0;        // of the final reply
    QString error;          // in a few words, when not complete
};

GetOutcome StreamGet(const QString &address, StreamedGet &get);

// The body as text (each read up to its first NUL); nullopt when the address cannot be opened.
std::optional<QByteArray> FetchText(const QString &address);

// Writes the whole body to path; false when the address cannot be opened. Makes sure the
// Images folder exists in every case. Throws FileWriteError when the file cannot be written.
bool DownloadFile(const QString &address, const QString &path);

// Writes the head of the body (reads of 513 bytes until 12000 or more) to path.
bool DownloadFileHead(const QString &address, const QString &path);

// Hands an http or https address to the desktop's browser; any other address is ignored.
void OpenWebPage(const QString &address);

} // namespace tw
