#pragma once
#include <curl/curl.h>

namespace tw::audio {

// The one direct-HTTP policy of every transfer of the program, service requests and streams alike:
// libcurl initialised once, a direct connection whatever the environment says (no proxy), only http
// and https (also after a redirect), no signals. TUNEWREN_CA_FILE, when set, names the
// certificates that https peers are checked against in place of the system's.
void ApplyDirectHttp(CURL *easy);
// libcurl's global initialisation, once per process (ApplyDirectHttp does it too).
void InitCurlOnce();
// A new easy handle, after libcurl's global initialisation (curl_easy_init alone would make its
// own, without ours).
CURL *NewCurlHandle();

// The options every transfer of the engine shares: the direct-HTTP policy, the agent name and no
// cached copies.
// The headers list stays owned by the caller until the transfer ends.
void ApplyStreamCurlOptions(CURL *easy, curl_slist **headers);

} // namespace tw::audio
