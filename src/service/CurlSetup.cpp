#include "service/CurlSetup.h"

#include <atomic>
#include <mutex>

namespace tw {
namespace {

struct GlobalInit {
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

std::mutex shareLocks[CURL_LOCK_DATA_LAST];

void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *) { shareLocks[data].lock(); }
void unlockShare(CURL *, curl_lock_data data, void *) { shareLocks[data].unlock(); }

std::atomic<long long> connectLimitMs{RequestLimits{}.connect.count()};
std::atomic<long long> stallLimitS{RequestLimits{}.stall.count()};

int checkStop(void *stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const StopFlag *>(stop)->load() ? 1 : 0;
}

} // namespace

void ApplyCommonCurlOptions(CURL *easy)
{
    static GlobalInit init;
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
}

RequestLimits CurrentRequestLimits()
{
    return {std::chrono::milliseconds(connectLimitMs.load()), std::chrono::seconds(stallLimitS.load())};
}

void SetRequestLimits(const RequestLimits &limits)
{
    connectLimitMs = limits.connect.count();
    stallLimitS = limits.stall.count();
}

void ApplyRequestLimits(CURL *easy, const StopFlag &stop)
{
    const RequestLimits limits = CurrentRequestLimits();
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
    // Less than one byte a second over the whole stall time: nothing is coming.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(limits.stall.count()));
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, const_cast<StopFlag *>(&stop));
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

CURLSH *SharedCookieStore()
{
    static GlobalInit init;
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
