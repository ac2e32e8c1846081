#include "PasswordHash.h"

#include <semaphore>
#include <stdexcept>
#include <thread>

#include <sodium.h>

namespace twserver {
namespace {

std::counting_semaphore<64> &hashSlots()
{
    static std::counting_semaphore<64> slots(std::max<std::ptrdiff_t>(1, std::min(4u, std::thread::hardware_concurrency())));
    return slots;
}

struct SlotGuard {
    SlotGuard() { hashSlots().acquire(); }
    ~SlotGuard() { hashSlots().release(); }
};

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

std::string toHex(const unsigned char *data, size_t size)
{
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.resize(size * 2);
    return hex;
}

} // namespace

std::string HashPassword(std::string_view password)
{
    ensureSodium();
    SlotGuard slot;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool VerifyPassword(const std::string &storedHash, std::string_view password)
{
    ensureSodium();
    SlotGuard slot;
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

void VerifyAgainstNothing(std::string_view password)
{
    static const std::string decoy = HashPassword("no member has this password");
    VerifyPassword(decoy, password);
}

std::string NewSessionToken()
{
    ensureSodium();
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return toHex(bytes, sizeof bytes);
}

std::string TokenDigest(std::string_view token)
{
    ensureSodium();
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(token.data()),
                       token.size(), nullptr, 0);
    return toHex(digest, sizeof digest);
}

} // namespace twserver
