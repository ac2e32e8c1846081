#pragma once
#include <curl/curl.h>

namespace tw {

// Settings every transfer of ours shares: direct connection (no proxy, whatever the environment
// says), only http and https, also after a redirect.
void ApplyCommonCurlOptions(CURL *easy);

// The one cookie store of the three POST clients, so that the session a service sets at sign-in
// goes with the member's later requests.
CURLSH *SharedCookieStore();

} // namespace tw
