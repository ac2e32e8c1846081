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
struct SlicedReader {
    StreamedGet &get;
    CURL *easy;
    QByteArray pending;
    bool headSeen = false;
    bool stopped = false;

    bool head()
    {
        headSeen = true;
        if (!get.onHead)
            return true;
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        return get.onHead(status, qint64(length));
    }
    bool deliver(const char *data, size_t n)
    {
        if (!headSeen && !head())
            return false;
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

int onProgress(void *target, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *reader = static_cast<SlicedReader *>(target);
    if (reader->get.keepGoing && !reader->get.keepGoing()) {
        reader->stopped = true;
        return 1;  // aborts the transfer
    }
    return 0;
}

} // namespace

GetOutcome StreamGet(const QString &address, StreamedGet &get)
{
    GetOutcome outcome;
    CURL *easy = curl_easy_init();
    if (!easy)
        return outcome;
    SlicedReader reader{get, easy};
    const QByteArray url = address.toUtf8();
    ApplyCommonCurlOptions(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tunewren");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reader);
    if (get.keepGoing) {
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &reader);
    }
    if (get.stallSeconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, get.stallSeconds);
    }
    curl_slist *headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = curl_easy_perform(easy);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    // Nothing arrived from a server: the address could not be opened.
    outcome.opened = rc == CURLE_OK || outcome.status != 0;
    if (!outcome.opened) {
        outcome.error = QString::fromUtf8(curl_easy_strerror(rc));
        return outcome;
    }
    // A transfer that broke off after the reply began still hands over what arrived.
    const bool rest = reader.finish();
    outcome.complete = rc == CURLE_OK && rest;
    if (rc != CURLE_OK)
        outcome.error = QString::fromUtf8(curl_easy_strerror(rc));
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
    FILE *f = fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        throw FileWriteError(QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(errno)))
                                 .toStdString());
    return f;
}

// Streams the body into a file at path, reads of readSize, until the stop rule says so.
bool getToFile(const QString &address, const QString &path, size_t readSize, qint64 stopAtTotal)
{
    FileHandle file;
    QString writeError;
    qint64 total = 0;
    StreamedGet get;
    get.readSize = readSize;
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
                             .arg(QDir::toNativeSeparators(path),
                                  QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        total += qint64(n);
        return stopAtTotal < 0 || total < stopAtTotal;
    };
    if (!StreamGet(address, get).opened)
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
    StreamedGet get;
    get.onRead = [&](const char *data, size_t n) {
        const void *nul = memchr(data, 0, n);
        text.append(data, nul ? qsizetype(static_cast<const char *>(nul) - data) : qsizetype(n));
        return true;
    };
    if (!StreamGet(address, get).opened)
        return std::nullopt;
    return text;
}

bool DownloadFile(const QString &address, const QString &path)
{
    QDir().mkdir(ImagesFolder());
    return getToFile(address, path, 1025, -1);
}

bool DownloadFileHead(const QString &address, const QString &path)
{
    return getToFile(address, path, 513, 12000);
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
