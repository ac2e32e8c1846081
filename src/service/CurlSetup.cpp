/*
 * Sets up libcurl transfers with limits kept in process-wide atomics and a cookie store shared
 * across handles. ApplyRequestLimits copies the current limits into a TransferWatch and installs a
 * progress callback. That callback aborts on cancellation or when no bytes move for the stall
 * limit, and reason turns the outcome into a message.
 */
#include "service/CurlSetup.h"

#include "playback/audio/CurlOptions.h"

#include <atomic>
#include <mutex>

namespace tw {
namespace {

// One mutex per kind of shared data. The access mode is ignored, so shared and exclusive locks
// both take the mutex.
std::mutex shareLocks[CURL_LOCK_DATA_LAST];

void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *) { shareLocks[data].lock(); }
void unlockShare(CURL *, curl_lock_data data, void *) { shareLocks[data].unlock(); }

std::atomic<long long> connectLimitMs{RequestLimits{}.connect.count()};
std::atomic<long long> stallLimitS{RequestLimits{}.stall.count()};
std::atomic<long long> totalLimitMs{RequestLimits{}.total.count()};

// Returning nonzero makes curl abort with CURLE_ABORTED_BY_CALLBACK. Bytes in both directions
// count, and any change restarts the stall clock.
int watchTransfer(void *target, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto *watch = static_cast<TransferWatch *>(target);
    if (watch->stop || (watch->cancel && *watch->cancel) || (watch->keepGoing && !watch->keepGoing()))
        return 1;
    const auto now = std::chrono::steady_clock::now();
    if (dlnow + ulnow != watch->bytes) {
        watch->bytes = dlnow + ulnow;
        watch->lastChange = now;
    } else if (now - watch->lastChange >= watch->stallLimit) {
        watch->stalled = true;
        return 1;
    }
    return 0;
}

} // namespace

RequestLimits CurrentRequestLimits()
{
    return {std::chrono::milliseconds(connectLimitMs.load()), std::chrono::seconds(stallLimitS.load()),
            std::chrono::milliseconds(totalLimitMs.load())};
}

void SetRequestLimits(const RequestLimits &limits)
{
    connectLimitMs = limits.connect.count();
    stallLimitS = limits.stall.count();
    totalLimitMs = limits.total.count();
}

std::string TransferWatch::reason(CURLcode rc, const char *errorBuffer) const
{
    // Checked first, since a stall also ends in CURLE_ABORTED_BY_CALLBACK.
    if (stalled)
        return "Operation timed out: nothing received for " + std::to_string(stallLimit.count()) + " seconds";
    if (rc == CURLE_ABORTED_BY_CALLBACK && stop)
        return "Operation cancelled";
    return errorBuffer && errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
}

void ApplyRequestLimits(CURL *easy, TransferWatch &watch)
{
    const RequestLimits limits = CurrentRequestLimits();
    watch.stallLimit = limits.stall;
    // Starts the stall clock now. NOPROGRESS must be 0, or curl never calls the callback.
    watch.lastChange = std::chrono::steady_clock::now();
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, watchTransfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

// An empty string offers every encoding the libcurl build supports.
void AcceptCompressedReplies(CURL *easy) { curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""); }

CURLSH *SharedCookieStore()
{
    audio::InitCurlOnce();
    // Built once, even with concurrent callers, while InitCurlOnce runs on every call.
    static CURLSH *share = [] {
        CURLSH *s = curl_share_init();
        curl_share_setopt(s, CURLSHOPT_LOCKFUNC, lockShare);
        curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, unlockShare);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return s;
    }();
    return share;
}

} // namespace tw
