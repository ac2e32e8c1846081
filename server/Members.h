#pragma once
#include "FieldRules.h"
#include "Records.h"
#include "Store.h"

#include <optional>
#include <string>
#include <string_view>

namespace twserver {

// Members, their password hashes and their sign-in sessions.
class Members
{
public:
    explicit Members(Store &store) : m_store(store) {}

    // Refused for an invalid or taken name, or a password of the wrong length. Only the demo,
    // whose member's password is a setting of its own, asks for a shorter minimum.
    Outcome create(std::string_view name, std::string_view password, size_t minLength = MinPasswordLength);
    Outcome setPassword(std::string_view name, std::string_view password, size_t minLength = MinPasswordLength);
    std::optional<Member> find(std::string_view name);

    // The member when the password is theirs; the work done is the same for unknown names.
    std::optional<Member> checkPassword(std::string_view name, std::string_view password);

    // A new session for the member; the returned token goes into the cookie, only its digest
    // is stored.
    std::string openSession(const Member &member);
    // The member a session token belongs to, while it has not expired.
    std::optional<Member> sessionMember(std::string_view token);
    // Ends the session of a token; false when there was none.
    bool closeSession(std::string_view token);

    static constexpr int64_t SessionSeconds = 30LL * 24 * 3600;
    // Sign-ins beyond this end the member's oldest sessions.
    static constexpr int64_t MaxSessionsPerMember = 10;

private:
    Store &m_store;
};

} // namespace twserver
