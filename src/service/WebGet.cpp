#include "service/WebGet.h"
#include "service/CurlSetup.h"
#include "service/Settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <curl/curl.h>

namespace tw {
namespace {

// Cuts what the transfer delivers into reads of a fixed size, the way the caller consumes them.
// The callback answers false to stop the transfer.
struct SlicedReader {
    size_t readSize;
    std::function<bool(const char *, size_t)> onRead;
    QByteArray pending;
    bool stopped = false;

    bool deliver(const char *data, size_t n)
    {
        pending.append(data, qsizetype(n));
        while (size_t(pending.size()) >= readSize) {
            if (!onRead(pending.constData(), readSize))
                return false;
            pending.remove(0, qsizetype(readSize));
        }
        return true;
    }
    void finish()
    {
        if (!stopped && !pending.isEmpty())
            onRead(pending.constData(), size_t(pending.size()));
        pending.clear();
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

int onProgress(void *stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return (*static_cast<const std::function<bool()> *>(stop))() ? 1 : 0;
}

// Runs one GET. Returns false when the address could not be opened (nothing arrived from a
// server); a transfer that breaks after the reply began ends like a normal end of body, unless
// it was bounded: then a stop request, a time-out or too many bytes give false.
bool runGet(const QString &address, SlicedReader &reader, const BoundedGet *bounds = nullptr)
{
    CURL *easy = curl_easy_init();
    if (!easy)
        return false;
    const QByteArray url = address.toUtf8();
    ApplyCommonCurlOptions(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tunewren");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reader);
    curl_slist *headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (bounds) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 15L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 60000L);
        if (bounds->maxBytes >= 0)
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(bounds->maxBytes));
        if (bounds->stopRequested) {
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &bounds->stopRequested);
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        }
    }
    const CURLcode rc = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    if (rc != CURLE_OK && status == 0)
        return false;
    if (bounds && (rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_FILESIZE_EXCEEDED))
        return false;
    reader.finish();
    return true;
}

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
    FILE *f = fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        throw FileWriteError(QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(errno)))
                                 .toStdString());
    return f;
}

// Streams the body into a file at path, reads of readSize, until the stop rule says so.
bool getToFile(const QString &address, const QString &path, size_t readSize, qint64 stopAtTotal,
               const std::function<bool()> &stopRequested = {})
{
    FileHandle file;
    QString writeError;
    qint64 total = 0;
    SlicedReader reader{readSize, [&](const char *data, size_t n) {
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
                                                 .arg(QDir::toNativeSeparators(path),
                                                      QString::fromLocal8Bit(strerror(errno)));
                                return false;
                            }
                            total += qint64(n);
                            return stopAtTotal < 0 || total < stopAtTotal;
                        }};
    const BoundedGet bounds{-1, stopRequested};
    if (!runGet(address, reader, stopRequested ? &bounds : nullptr))
        return false;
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

} // namespace

std::optional<QByteArray> FetchText(const QString &address)
{
    QByteArray text;
    SlicedReader reader{1025, [&](const char *data, size_t n) {
                            const void *nul = memchr(data, 0, n);
                            text.append(data, nul ? qsizetype(static_cast<const char *>(nul) - data) : qsizetype(n));
                            return true;
                        }};
    if (!runGet(address, reader))
        return std::nullopt;
    return text;
}

bool DownloadFile(const QString &address, const QString &path)
{
    QDir().mkdir(ImagesFolder());
    return getToFile(address, path, 1025, -1);
}

bool DownloadFileHead(const QString &address, const QString &path, const std::function<bool()> &stopRequested)
{
    return getToFile(address, path, 513, 12000, stopRequested);
}

std::optional<QByteArray> FetchText(const QString &address, const BoundedGet &bounds)
{
    QByteArray text;
    SlicedReader reader{1025, [&](const char *data, size_t n) {
                            const void *nul = memchr(data, 0, n);
                            text.append(data, nul ? qsizetype(static_cast<const char *>(nul) - data) : qsizetype(n));
                            return bounds.maxBytes < 0 || text.size() <= bounds.maxBytes;
                        }};
    if (!runGet(address, reader, &bounds) || reader.stopped)
        return std::nullopt;
    return text;
}

std::optional<QByteArray> FetchBody(const QString &address, const BoundedGet &bounds)
{
    QByteArray body;
    SlicedReader reader{1025, [&](const char *data, size_t n) {
                            body.append(data, qsizetype(n));
                            return bounds.maxBytes < 0 || body.size() <= bounds.maxBytes;
                        }};
    if (!runGet(address, reader, &bounds) || reader.stopped)
        return std::nullopt;
    return body;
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
