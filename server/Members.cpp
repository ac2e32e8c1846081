#include "Members.h"
#include "FieldRules.h"
#include "PasswordHash.h"

#include <algorithm>
#include <ctime>

namespace twserver {
namespace {

Outcome checkPasswordText(std::string_view password, size_t minLength)
{
    if (password.size() < std::max<size_t>(minLength, 1))
        return Outcome::refused("The password must have at least " + std::to_string(minLength) + " characters");
    if (password.size() > MaxPasswordLength)
        return Outcome::refused("The password is too long");
    return Outcome::done("");
}

} // namespace

Outcome Members::create(std::string_view name, std::string_view password, size_t minLength)
{
    if (!IsValidMemberName(name))
        return Outcome::refused("A user name has 2 to 32 letters, digits, spaces, dots, hyphens or underscores");
    if (auto bad = checkPasswordText(password, minLength); !bad.ok)
        return bad;
    if (find(name))
        return Outcome::refused("The user name " + std::string(name) + " is taken");
    const std::string hash = HashPassword(password);  // slow: not under the database lock
    if (!m_store.addMember(name, hash, int64_t(std::time(nullptr))))
        return Outcome::refused("The user name " + std::string(name) + " is taken");
    return Outcome::done("Welcome, " + std::string(name));
}

Outcome Members::setPassword(std::string_view name, std::string_view password, size_t minLength)
{
    if (auto bad = checkPasswordText(password, minLength); !bad.ok)
        return bad;
    const std::string hash = HashPassword(password);
    // A new password ends every session opened with the old one.
    if (!m_store.setPasswordHash(name, hash))
        return Outcome::refused("There is no member named " + std::string(name));
    return Outcome::done("Password changed");
}

std::optional<Member> Members::find(std::string_view name)
{
    if (auto stored = m_store.member(name))
        return stored->member;
    return std::nullopt;
}

std::optional<Member> Members::checkPassword(std::string_view name, std::string_view password)
{
    std::optional<Member> member;
    std::string hash;
    if (auto stored = m_store.member(name)) {
        member = stored->member;
        hash = stored->passwordHash;
    }
    if (!member || password.size() > MaxPasswordLength) {
        VerifyAgainstNothing(password.substr(0, MaxPasswordLength));
        return std::nullopt;
    }
    if (!VerifyPassword(hash, password))
        return std::nullopt;
    return member;
}

std::string Members::openSession(const Member &member)
{
    const std::string token = NewSessionToken();
    const int64_t now = std::time(nullptr);
    m_store.addSession(TokenDigest(token), member.id, now + SessionSeconds, now, MaxSessionsPerMember);
    return token;
}

std::optional<Member> Members::sessionMember(std::string_view token)
{
    if (token.empty())
        return std::nullopt;
    return m_store.sessionMember(TokenDigest(token), int64_t(std::time(nullptr)));
}

bool Members::closeSession(std::string_view token)
{
    if (token.empty())
        return false;
    return m_store.removeSession(TokenDigest(token));
}

} // namespace twserver
