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
    auto lock = m_db.lock();
    Statement st(m_db, "INSERT INTO members(name, password_hash, created) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT(name) DO NOTHING");
    st.bind(1, name).bind(2, hash).bind(3, int64_t(std::time(nullptr))).run();
    if (m_db.changes() == 0)
        return Outcome::refused("The user name " + std::string(name) + " is taken");
    return Outcome::done("Welcome, " + std::string(name));
}

Outcome Members::setPassword(std::string_view name, std::string_view password, size_t minLength)
{
    if (auto bad = checkPasswordText(password, minLength); !bad.ok)
        return bad;
    const std::string hash = HashPassword(password);
    auto lock = m_db.lock();
    Statement st(m_db, "UPDATE members SET password_hash = ?2 WHERE name = ?1");
    st.bind(1, name).bind(2, hash).run();
    if (m_db.changes() == 0)
        return Outcome::refused("There is no member named " + std::string(name));
    // A new password ends every session opened with the old one.
    Statement end(m_db, "DELETE FROM sessions WHERE member_id = (SELECT id FROM members WHERE name = ?1)");
    end.bind(1, name).run();
    return Outcome::done("Password changed");
}

std::optional<Member> Members::find(std::string_view name)
{
    auto lock = m_db.lock();
    Statement st(m_db, "SELECT id, name FROM members WHERE name = ?1");
    st.bind(1, name);
    if (st.step())
        return Member{st.integer(0), st.text(1)};
    return std::nullopt;
}

std::optional<Member> Members::checkPassword(std::string_view name, std::string_view password)
{
    std::optional<Member> member;
    std::string hash;
    {
        auto lock = m_db.lock();
        Statement st(m_db, "SELECT id, name, password_hash FROM members WHERE name = ?1");
        st.bind(1, name);
        if (st.step()) {
            member = Member{st.integer(0), st.text(1)};
            hash = st.text(2);
        }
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
    auto lock = m_db.lock();
    Statement gone(m_db, "DELETE FROM sessions WHERE expires <= ?1");
    gone.bind(1, now).run();
    Statement st(m_db, "INSERT INTO sessions(token_hash, member_id, expires) VALUES (?1, ?2, ?3)");
    st.bind(1, TokenDigest(token)).bind(2, member.id).bind(3, now + SessionSeconds).run();
    Statement oldest(m_db, "DELETE FROM sessions WHERE member_id = ?1 AND token_hash NOT IN "
                           "(SELECT token_hash FROM sessions WHERE member_id = ?1 ORDER BY expires DESC, rowid DESC LIMIT ?2)");
    oldest.bind(1, member.id).bind(2, MaxSessionsPerMember).run();
    return token;
}

std::optional<Member> Members::sessionMember(std::string_view token)
{
    if (token.empty())
        return std::nullopt;
    auto lock = m_db.lock();
    Statement st(m_db, "SELECT m.id, m.name FROM sessions s JOIN members m ON m.id = s.member_id "
                       "WHERE s.token_hash = ?1 AND s.expires > ?2");
    st.bind(1, TokenDigest(token)).bind(2, int64_t(std::time(nullptr)));
    if (st.step())
        return Member{st.integer(0), st.text(1)};
    return std::nullopt;
}

bool Members::closeSession(std::string_view token)
{
    if (token.empty())
        return false;
    auto lock = m_db.lock();
    Statement st(m_db, "DELETE FROM sessions WHERE token_hash = ?1");
    st.bind(1, TokenDigest(token)).run();
    return m_db.changes() > 0;
}

} // namespace twserver
