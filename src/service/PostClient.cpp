#include "service/PostClient.h"
#include "playback/audio/CurlOptions.h"
#include "service/CurlSetup.h"

#include <curl/curl.h>

namespace tw {
namespace {

size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

QString reasonPhrase(long status, const QByteArray &headers)
{
    // The last status line of the reply, as the server wrote it.
    const qsizetype at = headers.lastIndexOf("HTTP/");
    if (at >= 0) {
        const qsizetype end = headers.indexOf('\r', at);
        return QString::fromUtf8(headers.mid(at, end < 0 ? -1 : end - at)).trimmed();
    }
    return QStringLiteral("HTTP error %1").arg(status);
}

} // namespace

PostClient::PostClient(Redirects redirects) : m_easy(curl_easy_init()), m_redirects(redirects) {}

PostClient::~PostClient() { curl_easy_cleanup(m_easy); }

PostClient::Reply PostClient::post(const QString &address, const FormFields &fields)
{
    Reply reply;
    const QByteArray url = address.toUtf8();
    const QByteArray body = EncodeFormBody(fields);
    QByteArray headerBytes;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_reset(m_easy);
    audio::ApplyDirectHttp(m_easy);
    curl_easy_setopt(m_easy, CURLOPT_SHARE, SharedCookieStore());
    curl_easy_setopt(m_easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(m_easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
    curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, m_redirects == Redirects::Follow ? 1L : 0L);
    curl_easy_setopt(m_easy, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
    curl_easy_setopt(m_easy, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, &headerBytes);
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, errorBuffer);

    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Accept: text/html, */*");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = curl_easy_perform(m_easy);
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);

    if (rc != CURLE_OK) {
        reply.errorText = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
        return reply;
    }
    if (reply.status >= 400) {
        reply.errorText = reasonPhrase(reply.status, headerBytes);
        reply.body.clear();
        return reply;
    }
    // A redirect that was not followed is not a reply the scripts gave.
    if (reply.status >= 300 && m_redirects == Redirects::DontFollow) {
        reply.errorText = reasonPhrase(reply.status, headerBytes);
        reply.body.clear();
        return reply;
    }
    reply.ok = true;
    return reply;
}

} // namespace tw
