#include "playback/audio/TlsOnDemand.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdint>

// curl_global_init sets OpenSSL up whatever flags it is given (CURL_GLOBAL_SSL has meant nothing
// since libcurl 7.57), and Debian's libcurl also has libssh2 set up its crypto in the same call.
// That touches some 2 MB of libcrypto, most of it OpenSSL loading its configuration and providers,
// in a client whose service may well be plain http. So:
// - libssh2 is told to leave its crypto alone: our transfers are limited to http and https, so
//   libcurl never speaks SSH;
// - the call that libcurl makes to OpenSSL's set-up from curl_global_init is answered here and its
//   options kept; OpenSSL's next call to the same set-up, which it makes itself before the first
//   TLS context exists (SSL_CTX_new), runs the real one with libcurl's options added. A build of
//   libcurl on another TLS library never calls it, and nothing changes.
// The definition below takes the place of libssl's for every caller in the process (the
// executable's symbols come first); every call but the held one goes through to libssl.
// GnuTLS is loaded only because libcurl's RTMP and LDAP support link it (Debian's build); those
// protocols are never allowed, yet GnuTLS sets itself up as it is loaded (0.6 MB touched). Its
// constructor asks _gnutls_global_init_skip first, a hook GnuTLS leaves for the program to define;
// an explicit gnutls_global_init still works.

namespace {

using InitSsl = int (*)(std::uint64_t, const void *);

thread_local bool holdNextInit = false;
std::atomic<std::uint64_t> heldOptions{0};

InitSsl opensslInit()
{
    static const InitSsl real = reinterpret_cast<InitSsl>(dlsym(RTLD_NEXT, "OPENSSL_init_ssl"));
    return real;
}

// libssh2_init(LIBSSH2_INIT_NO_CRYPTO) on the copy libcurl has loaded, if it has one: libcurl's
// own libssh2_init then only counts.
void initSshWithoutCrypto()
{
    void *ssh = dlopen("libssh2.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!ssh)
        return;
    using SshInit = int (*)(int);
    constexpr int noCrypto = 0x0001;
    if (auto init = reinterpret_cast<SshInit>(dlsym(ssh, "libssh2_init")))
        init(noCrypto);
    dlclose(ssh);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int OPENSSL_init_ssl(std::uint64_t options,
                                                                        const void *settings)
{
    if (holdNextInit) {
        holdNextInit = false;
        heldOptions = options;
        return 1;
    }
    const InitSsl real = opensslInit();
    return real ? real(options | heldOptions.load(), settings) : 0;
}

extern "C" __attribute__((visibility("default"))) int _gnutls_global_init_skip()
{
    return 1;
}

namespace tw::audio {

void InitCurlWithTlsOnDemand()
{
    initSshWithoutCrypto();
    holdNextInit = true;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    holdNextInit = false;
}

} // namespace tw::audio
