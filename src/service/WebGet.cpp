#include "service/WebGet.h"
#include "playback/audio/CurlOptions.h"
#include "service/CurlSetup.h"
#include "service/RequestWait.h"
#include "service/Settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include <curl/curl.h>

namespace tw {
namespace {

// Cuts what the transfer delivers into reads of a fixed size, the way the caller consumes them.
struct SlicedReader {
    StreamedGet &get;
    CURL *easy;
    QByteArray pending;
    qint64 received = 0;
    bool headSeen = false;
    bool stopped = false;
    bool overCap = false;

    bool head()
    {
        headSeen = true;
        if (!get.onHead)
            return true;
        ReplyHead reply;
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        reply.contentLength = qint64(length);
        curl_header *range = nullptr;
        if (curl_easy_header(easy, "Content-Range", 0, CURLH_HEADER, -1, &range) == CURLHE_OK)
            reply.contentRange = QByteArray(range->value);
        return get.onHead(reply);
    }
    bool deliver(const char *data, size_t n)
    {
        received += qint64(n);
        if (get.maxBytes >= 0 && received > get.maxBytes) {
            overCap = true;
            return false;
        }
        if (!headSeen && !head())
            return false;
        if (get.readSize == 0)
            return n == 0 || get.onRead(data, n);
        pending.append(data, qsizetype(n));
        qsizetype used = 0;
        while (size_t(pending.size() - used) >= get.readSize) {
            if (!get.onRead(pending.constData() + used, get.readSize))
                return false;
            used += qsizetype(get.readSize);
        }
        pending.remove(0, used);
        return true;
    }
    // The rest after the end of the transfer.
    bool finish()
    {
        if (stopped)
            return false;
        if (!headSeen && !head())
            return false;
        const bool ok = pending.isEmpty() || get.onRead(pending.constData(), size_t(pending.size()));
        pending.clear();
        return ok;
    }
};

size_t onData(char *data, size_t size, size_t count, void *target)
{
    auto *reader = static_cast<SlicedReader *>(target);
    if (!reader->deliver(data, size * count)) {
        reader->stopped = true;
        return 0;  // ends the transfer
    }
    return size * count;
}

} // namespace

GetOutcome StreamGet(const QString &address, StreamedGet &get)
{
    GetOutcome outcome;
    CURL *easy = audio::NewCurlHandle();
    if (!easy)
        return outcome;
    SlicedReader reader{get, easy};
    const QByteArray url = address.toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    audio::ApplyDirectHttp(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tunewren");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reader);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    if (get.maxBytes >= 0)
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(get.maxBytes));  // a claimed length
    if (get.totalMs > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, get.totalMs);
    if (get.acceptCompressed)
        AcceptCompressedReplies(easy);
    // Reads as large as the caller takes them: fewer, larger hand-overs (as curl's own tool does).
    if (get.readSize == 0)
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    const std::string range = get.rangeFrom >= 0 ? std::to_string(get.rangeFrom) + "-" : std::string();
    if (!range.empty())
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    curl_slist *headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    CURLcode rc = CURLE_OK;
    std::string reason;
    RunRequest([&](const StopFlag &stop) {
        TransferWatch watch(stop, get.cancel);
        watch.keepGoing = get.keepGoing;
        ApplyRequestLimits(easy, watch);
        if (get.stallSeconds > 0)
            watch.stallLimit = std::chrono::seconds(get.stallSeconds);
        rc = curl_easy_perform(easy);
        if (rc != CURLE_OK)
            reason = watch.reason(rc, errorBuffer);
    });
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    if (reader.overCap)
        reason = "the reply is larger than " + std::to_string(get.maxBytes) + " bytes";
    outcome.error = QString::fromStdString(reason);
    outcome.limited = rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_ABORTED_BY_CALLBACK
                      || rc == CURLE_FILESIZE_EXCEEDED || reader.overCap;
    // Nothing arrived from a server: the address could not be opened. A redirect that could not
    // be followed (another scheme, a host that does not answer) brought no reply either: its own
    // body is not the reply.
    const bool redirectUnfollowed = rc != CURLE_OK && outcome.status >= 300 && outcome.status < 400;
    outcome.opened = (rc == CURLE_OK || outcome.status != 0) && !redirectUnfollowed;
    if (!outcome.opened || outcome.limited)
        return outcome;
    // A transfer that broke off after the reply began still hands over what arrived.
    const bool rest = reader.finish();
    outcome.complete = rc == CURLE_OK && rest;
    return outcome;
}

namespace {

struct FileHandle {
    FILE *f = nullptr;
    ~FileHandle()
    {
        if (f)
            fclose(f);
    }
};

FILE *createFile(const QString &path)
{
    // A link planted at the name is not followed: the body never lands where it points.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f && fd >= 0)
        ::close(fd);
    if (!f)
        throw FileWriteError(QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(errno)))
                                 .toStdString());
    return f;
}

// Streams the body into a file at path, reads of readSize, until the stop rule says so. A
// transfer that a limit, the cap or a stop ended leaves no part of its body behind.
bool getToFile(const QString &address, const QString &path, StreamedGet &get, qint64 stopAtTotal)
{
    FileHandle file;
    QString writeError;
    qint64 total = 0;
    get.onRead = [&](const char *data, size_t n) {
        if (!file.f) {
            try {
                file.f = createFile(path);
            } catch (const FileWriteError &e) {
                writeError = QString::fromStdString(e.what());
                return false;
            }
        }
        if (fwrite(data, 1, n, file.f) != n) {
            writeError = QStringLiteral("Cannot write file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        total += qint64(n);
        return stopAtTotal < 0 || total < stopAtTotal;
    };
    const GetOutcome got = StreamGet(address, get);
    if (!got.opened || got.limited) {
        if (file.f) {
            fclose(file.f);
            file.f = nullptr;
            QFile::remove(path);
        }
        return false;
    }
    if (!writeError.isEmpty())
        throw FileWriteError(writeError.toStdString());
    if (!file.f)
        file.f = createFile(path);  // an empty body still makes its file
    if (fflush(file.f) != 0)
        throw FileWriteError(QStringLiteral("Cannot write file \"%1\". %2")
                                 .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(errno)))
                                 .toStdString());
    return true;
}

// A GET whose reply is kept: within the total time of such requests.
StreamedGet kept(qint64 maxBytes)
{
    StreamedGet get;
    get.maxBytes = maxBytes;
    get.totalMs = long(CurrentRequestLimits().total.count());
    return get;
}

StreamedGet bounded(const BoundedGet &bounds)
{
    StreamedGet get = kept(bounds.maxBytes);
    if (bounds.stopRequested)
        get.keepGoing = [stop = bounds.stopRequested] { return !stop(); };
    return get;
}

void appendText(QByteArray &text, const char *data, size_t n)
{
    const void *nul = memchr(data, 0, n);
    text.append(data, nul ? qsizetype(static_cast<const char *>(nul) - data) : qsizetype(n));
}

void appendAll(QByteArray &body, const char *data, size_t n) { body.append(data, qsizetype(n)); }

// The body as append gathers it; nullopt when not opened or a limit ended the transfer.
std::optional<QByteArray> collect(const QString &address, StreamedGet get,
                                  void (*append)(QByteArray &, const char *, size_t))
{
    QByteArray body;
    get.acceptCompressed = true;  // kept whole in memory: the cap is on what it inflates to
    get.onRead = [&](const char *data, size_t n) {
        append(body, data, n);
        return true;
    };
    const GetOutcome got = StreamGet(address, get);
    if (!got.opened || got.limited)
        return std::nullopt;
    return body;
}

} // namespace

std::optional<QByteArray> FetchText(const QString &address)
{
    return collect(address, kept(MaxTextReply), appendText);
}

std::optional<QByteArray> FetchText(const QString &address, const BoundedGet &bounds)
{
    return collect(address, bounded(bounds), appendText);
}

std::optional<QByteArray> FetchBody(const QString &address, const BoundedGet &bounds)
{
    return collect(address, bounded(bounds), appendAll);
}

bool DownloadFile(const QString &address, const QString &path, qint64 maxBytes, const StopFlag *cancel)
{
    QDir().mkpath(ImagesFolder());
    StreamedGet get = kept(maxBytes);
    get.cancel = cancel;
    return getToFile(address, path, get, -1);
}

bool DownloadFileHead(const QString &address, const QString &path, const std::function<bool()> &stopRequested)
{
    StreamedGet get = kept(-1);  // the reads stop at 12000 bytes
    get.readSize = 513;
    if (stopRequested)
        get.keepGoing = [stopRequested] { return !stopRequested(); };
    return getToFile(address, path, get, 12000);
}

void OpenWebPage(const QString &address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return;
    QDesktopServices::openUrl(url);
}

} // namespace tw
