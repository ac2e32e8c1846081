#pragma once
#include <curl/curl.h>

namespace tw::audio {

// The options every transfer of the engine shares: a direct connection whatever the environment
// says, only http and https (also after a redirect), the agent name and no cached copies.
// The headers list stays owned by the caller until the transfer ends.
void ApplyStreamCurlOptions(CURL *easy, curl_slist **headers);

} // namespace tw::audio
