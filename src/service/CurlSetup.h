#pragma once
#include "service/RequestWait.h"

#include <curl/curl.h>

#include <chrono>

namespace tw {

// Settings every transfer of ours shares: direct connection (no proxy, whatever the environment
// says), only http and https, also after a redirect.
void ApplyCommonCurlOptions(CURL *easy);

// How long a request may take to connect, and how long it may go without a byte before it fails
// (CURLE_OPERATION_TIMEDOUT). A slow reply that keeps arriving is never cut.
struct RequestLimits {
    std::chrono::milliseconds connect{10000};
    std::chrono::seconds stall{15};
};
RequestLimits CurrentRequestLimits();
void SetRequestLimits(const RequestLimits &limits);  // tests shorten them

// The connect and stall limits, and an end of the transfer (CURLE_ABORTED_BY_CALLBACK) as soon as
// stop is set. stop must outlive the transfer.
void ApplyRequestLimits(CURL *easy, const StopFlag &stop);

// The one cookie store of the three POST clients, so that the session a service sets at sign-in
// goes with the member's later requests.
CURLSH *SharedCookieStore();

} // namespace tw
