#pragma once
// Argon2id password hashes (libsodium). Hashing is deliberately slow and memory-hungry, so only
// a few run at once; the others wait their turn.
#include <string>
#include <string_view>

namespace twserver {

std::string HashPassword(std::string_view password);
bool VerifyPassword(const std::string &storedHash, std::string_view password);
// Spends the same work as a real check, for names that have no member behind them.
void VerifyAgainstNothing(std::string_view password);

// Random token for a session cookie (hex) and the digest under which it is stored.
std::string NewSessionToken();
std::string TokenDigest(std::string_view token);

} // namespace twserver
