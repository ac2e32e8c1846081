#pragma once
#include "service/RequestWait.h"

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
// headers but, for FetchText and FetchBody, the compressed codings they take. FetchText, DownloadFile and DownloadFileHead do not examine the HTTP status: an error
// page's body is a body like any other to them.
// A GET made on the window thread lets the window go on painting while it waits (RunRequest).
// One that cannot connect in time or receives nothing for a while fails, as one that cannot be
// opened does; so does one whose redirect cannot be followed. FetchText, DownloadFile and
// DownloadFileHead also end at the total time of a kept reply (RequestLimits::total).

// The final reply's head, as far as a GET's caller needs it.
struct ReplyHead {
    long status = 0;
    qint64 contentLength = -1;  // -1 when it gives none
    QByteArray contentRange;    // empty when it gives none
};

// One GET whose body the caller takes in reads of a fixed size (the way its consumer reads).
struct StreamedGet {
    // 0: each read as libcurl hands it over.
    size_t readSize = 1025;
    // Asks for the body from this byte on ("Range: bytes=N-"); -1: the whole body.
    qint64 rangeFrom = -1;
    // Once, before the first read (after the transfer for an empty body). False stops the transfer.
    std::function<bool(const ReplyHead &head)> onHead;
    // Each read in order; only the last may be shorter. False stops the transfer.
    std::function<bool(const char *data, size_t size)> onRead;
    // Asked now and then, also while the transfer waits for the network; false stops it.
    std::function<bool()> keepGoing;
    // Ends a transfer that has received nothing for this long (0: the common stall limit).
    long stallSeconds = 0;
    // A longer body, or a longer length claimed, ends the transfer (-1: no cap).
    qint64 maxBytes = -1;
    // The whole transfer may take this long (0: no limit).
    long totalMs = 0;
    // Asks for a compressed reply; reads, maxBytes and onHead's length are then of the decoded
    // body's bytes and of the coded length. Not with rangeFrom: a range is of the coded bytes.
    bool acceptCompressed = false;
    // Set when the caller no longer wants the reply; may be null.
    const StopFlag *cancel = nullptr;
};

struct GetOutcome {
    bool opened = false;    // a reply came from a server
    bool complete = false;  // the body arrived to its end: not stopped, not broken off
    bool limited = false;   // a limit, the size cap, a stop or a cancel ended it
    long status = 0;        // of the final reply
    QString error;          // in a few words, when not complete
};

GetOutcome StreamGet(const QString &address, StreamedGet &get);

// What a downloaded picture may weigh; a larger body fails.
inline constexpr qint64 MaxPictureDownload = 4 * 1024 * 1024;

// The body as text (each read up to its first NUL); nullopt when the address cannot be opened or
// a limit ended the transfer: the common ones, the total time, or a body over MaxTextReply.
std::optional<QByteArray> FetchText(const QString &address);

// Writes the whole body to path; false when the address cannot be opened, a limit ended the
// transfer, the body is longer than maxBytes (-1: no cap) or cancel was set, and then no part of
// it is left at path. Makes sure the Images folder exists in every case. Throws FileWriteError
// when the file cannot be written.
bool DownloadFile(const QString &address, const QString &path, qint64 maxBytes = MaxPictureDownload,
                  const StopFlag *cancel = nullptr);

// Writes the head of the body (reads of 513 bytes until 12000 or more) to path. A stop request,
// polled during the transfer, ends it as a failure.
bool DownloadFileHead(const QString &address, const QString &path, const std::function<bool()> &stopRequested = {});

// Bounds of a GET of outside data: besides the common connect, stall and total limits, a transfer
// that goes beyond maxBytes ends there, as a failure.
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
