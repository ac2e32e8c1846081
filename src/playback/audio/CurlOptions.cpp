#include "playback/audio/CurlOptions.h"

#include "playback/audio/TlsOnDemand.h"

#include <cstdlib>
#include <mutex>

namespace tw::audio {

void InitCurlOnce()
{
    static std::once_flag globalInit;
    std::call_once(globalInit, InitCurlWithTlsOnDemand);
}

CURL *NewCurlHandle()
{
    InitCurlOnce();
    return curl_easy_init();
}

void ApplyDirectHttp(CURL *easy)
{
    InitCurlOnce();
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Certificates to trust in place of the system's, for servers with an authority of their own
    // (a test server, a service on a private network). Verification itself always stays on.
    if (const char *authorities = std::getenv("TUNEWREN_CA_FILE"); authorities && *authorities)
        curl_easy_setopt(easy, CURLOPT_CAINFO, authorities);
}

void ApplyStreamCurlOptions(CURL *easy, curl_slist **headers)
{
    ApplyDirectHttp(easy);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tunewren");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    *headers = curl_slist_append(*headers, "Cache-Control: no-cache");
    *headers = curl_slist_append(*headers, "Pragma: no-cache");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, *headers);
}

} // namespace tw::audio
