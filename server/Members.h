#pragma once
#include "Database.h"
#include "Records.h"

#include <optional>
#include <string>
#include <string_view>

namespace twserver {

// Members, their password hashes and their sign-in sessions.
class Members
{
public:
    explicit Members(Database &db) : m_db(db) {}

    // Refused for an invalid or taken name, or a password of the wrong length.
    Outcome create(std::string_view name, std::string_view password);
    Outcome setPassword(std::string_view name, std::string_view password);
    std::optional<Member> find(std::string_view name);

    // The member when the password is theirs; the work done is the same for unknown names.
    std::optional<Member> checkPassword(std::string_view name, std::string_view password);

    // A new session for the member; the returned token goes into the cookie, only its digest
    // is stored.
    std::string openSession(const Member &member);
    // The member a session token belongs to, while it has not expired.
    std::optional<Member> sessionMember(std::string_view token);

    static constexpr int64_t SessionSeconds = 30LL * 24 * 3600;

private:
    Database &m_db;
};

} // namespace twserver
