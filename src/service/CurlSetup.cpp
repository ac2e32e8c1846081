#include "service/CurlSetup.h"

#include "playback/audio/CurlOptions.h"

#include <mutex>

namespace tw {
namespace {

std::mutex shareLocks[CURL_LOCK_DATA_LAST];

void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *) { shareLocks[data].lock(); }
void unlockShare(CURL *, curl_lock_data data, void *) { shareLocks[data].unlock(); }

} // namespace

CURLSH *SharedCookieStore()
{
    audio::InitCurlOnce();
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
