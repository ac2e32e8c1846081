/*
 * Sends one form POST with libcurl and sorts the outcome into a Reply. post builds an easy handle
 * owned by EasyHandle and sets on it the shared cookie store, HTTP/1.0, size and time limits and
 * two callbacks, then runs curl_easy_perform inside RunRequest under a TransferWatch. collect
 * fills the reply body up to MaxTextReply, while keepStatusLine keeps the latest status line.
 * After the transfer the checks run in a fixed order: size cap, transfer failure, error status,
 * unfollowed redirect, then success.
 */
#include "service/PostClient.h"
#include "playback/audio/CurlOptions.h"
#include "service/CurlSetup.h"

#include <curl/curl.h>

#include <cstring>
#include <utility>

namespace tw {
namespace {

// A status line longer than this is cut: it goes into a message box.
constexpr qsizetype MaxStatusLine = 512;

// Points collect straight at the reply's body; overCap tells a stop at the cap apart from other
// failures.
struct Collected {
    QByteArray &body;
    bool overCap = false;
};

size_t collect(char *data, size_t size, size_t count, void *target)
{
    auto *collected = static_cast<Collected *>(target);
    const size_t n = size * count;
    // The check comes before the append, so the body never passes the cap: with 4,194,300 bytes
    // held, a 100-byte chunk makes 4,194,400, which is more than 4,194,304, and the whole chunk is
    // refused.
    if (qint64(collected->body.size()) + qint64(n) > MaxTextReply) {
        collected->overCap = true;
        return 0;  // ends the transfer
    }
    collected->body.append(data, qsizetype(n));
    return n;
}

// Keeps the status line of the latest response: a header line that starts with "HTTP/" is one
// (a field name cannot hold "/"), and each interim or redirect response brings its own.
size_t keepStatusLine(char *data, size_t size, size_t count, void *target)
{
    const size_t n = size * count;
    // The empty line that ends the headers is shorter than five bytes, so it never replaces a kept
    // status line.
    if (n >= 5 && memcmp(data, "HTTP/", 5) == 0)
        *static_cast<QByteArray *>(target) = QByteArray(data, qsizetype(qMin<size_t>(n, MaxStatusLine))).trimmed();
    return n;
}

QString reasonPhrase(long status, const QByteArray &statusLine)
{
    // The server's own words, such as "HTTP/1.0 404 Not Found", are used when a status line came;
    // otherwise only the number is shown.
    if (!statusLine.isEmpty())
        return QString::fromUtf8(statusLine);
    return QStringLiteral("HTTP error %1").arg(status);
}

// Frees the header list and the handle on every return path of post.
struct EasyHandle {
    CURL *easy = audio::NewCurlHandle();
    curl_slist *headers = nullptr;
    ~EasyHandle()
    {
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
    }
};

} // namespace

PostClient::PostClient(Redirects redirects) : m_redirects(redirects) {}

PostClient::~PostClient() = default;

PostClient::Reply PostClient::post(const QString &address, const FormFields &fields)
{
    Reply reply;
    const QByteArray url = address.toUtf8();
    const QByteArray body = EncodeFormBody(fields);
    QByteArray statusLine;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    EasyHandle handle;
    CURL *easy = handle.easy;
    if (!easy) {
        reply.errorText = QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        return reply;
    }

    audio::ApplyDirectHttp(easy);
    curl_easy_setopt(easy, CURLOPT_SHARE, SharedCookieStore());
    // An empty cookie file name turns on libcurl's cookie engine without reading a file, so
    // cookies the reply sets are kept in the shared store.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes, so body must outlive curl_easy_perform; as a local of
    // post, it does.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, m_redirects == Redirects::Follow ? 1L : 0L);
    // Keeps the request a POST after 301, 302 and 303 redirects, where libcurl would otherwise
    // switch to GET.
    curl_easy_setopt(easy, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    Collected collected{reply.body};
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &collected);
    // A reply with no length or a wrong length is still bounded by collect.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxTextReply));  // a claimed length
    AcceptCompressedReplies(easy);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(CurrentRequestLimits().total.count()));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, keepStatusLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &statusLine);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);

    handle.headers = curl_slist_append(handle.headers, "Content-Type: application/x-www-form-urlencoded");
    handle.headers = curl_slist_append(handle.headers, "Accept: text/html, */*");
    // The empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting for a
    // go-ahead before the body.
    handle.headers = curl_slist_append(handle.headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handle.headers);

    CURLcode rc = CURLE_OK;
    std::string failure;
    // The watch exists only inside this call, so the failure text is built here; rc and failure
    // reach the checks below through the captures.
    RunRequest([&](const StopFlag &stop) {
        TransferWatch watch(stop);
        ApplyRequestLimits(easy, watch);
        rc = curl_easy_perform(easy);
        if (rc != CURLE_OK)
            failure = watch.reason(rc, errorBuffer);
    });
    // Read even after a failure; libcurl reports 0 when no response arrived.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);

    // Checked before rc, because a stop at the cap also fails the transfer; both cap paths give
    // the same words and an empty body.
    if (collected.overCap || rc == CURLE_FILESIZE_EXCEEDED) {
        reply.errorText = QStringLiteral("The reply is larger than %1 bytes").arg(MaxTextReply);
        reply.body.clear();  // a reply cut at the cap is no reply
        return reply;
    }
    if (rc != CURLE_OK) {
        reply.errorText = QString::fromStdString(failure);
        return reply;
    }
    // The error page is moved to errorBody, so the body a caller reads stays empty.
    if (reply.status >= 400) {
        reply.errorText = reasonPhrase(reply.status, statusLine);
        reply.errorBody = std::exchange(reply.body, {});
        return reply;
    }
    // A redirect that was not followed is not a reply the scripts gave.
    if (reply.status >= 300 && m_redirects == Redirects::DontFollow) {
        reply.errorText = reasonPhrase(reply.status, statusLine);
        reply.body.clear();
        return reply;
    }
    // Reaching this point means the transfer succeeded and the status is below 300, or is a 3xx
    // while redirects are followed.
    reply.ok = true;
    return reply;
}

} // namespace tw
