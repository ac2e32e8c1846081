#pragma once
#include "service/RequestWait.h"

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <string>

namespace tw {

// How long a request may take to connect, how long it may go without receiving a byte, and how
// long a request whose reply is kept in memory (text, a picture, a tag) may take in all, so that
// a reply dripping a byte now and then ends too. Streams and downloads have no total limit.
struct RequestLimits {
    std::chrono::milliseconds connect{10000};
    std::chrono::seconds stall{15};
    std::chrono::milliseconds total{60000};
};
RequestLimits CurrentRequestLimits();
void SetRequestLimits(const RequestLimits &limits);  // tests shorten them

// The most a text reply of the service may weigh; a longer one fails as a broken reply does.
inline constexpr long long MaxTextReply = 4 * 1024 * 1024;

// Watches one transfer: ends it when nothing arrives for the stall time, or at once when stop or
// cancel is set (both CURLE_ABORTED_BY_CALLBACK). Lives as long as the transfer.
struct TransferWatch {
    explicit TransferWatch(const StopFlag &stop, const StopFlag *cancel = nullptr) : stop(stop), cancel(cancel) {}
    const StopFlag &stop;     // the program is ending, or the member cancelled the wait
    const StopFlag *cancel;   // the caller no longer wants the reply; may be null
    std::function<bool()> keepGoing;  // asked now and then; false ends the transfer
    std::chrono::seconds stallLimit{};
    curl_off_t bytes = -1;
    std::chrono::steady_clock::time_point lastChange{};
    bool stalled = false;

    // The failure's words: a stall, or libcurl's own text.
    std::string reason(CURLcode rc, const char *errorBuffer) const;
};

// The connect limit (CURLE_OPERATION_TIMEDOUT) and the watch, on an easy handle.
void ApplyRequestLimits(CURL *easy, TransferWatch &watch);

// Asks for the reply in any coding libcurl can decode (the service sends search replies
// gzip-coded). What the write function gets, and so every bound on a reply's size, is the
// decoded body.
void AcceptCompressedReplies(CURL *easy);

// The one cookie store of the three POST clients, so that the session a service sets at sign-in
// goes with the member's later requests.
CURLSH *SharedCookieStore();

} // namespace tw
