#pragma once
#include <curl/curl.h>

namespace tw {

// The one cookie store of the three POST clients, so that the session a service sets at sign-in
// goes with the member's later requests.
CURLSH *SharedCookieStore();

} // namespace tw
