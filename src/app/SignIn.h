#pragma once
#include <QByteArray>
#include <QStringList>

#include <optional>

// The two judgements of the sign-in window, kept apart from the widgets.
namespace SignIn {

// The update reply means a newer client exists unless it is the version text byte for byte; a
// fetch that failed means there is none.
bool UpdateExists(const std::optional<QByteArray> &reply, const QByteArray &clientVersion);

// Only a first line of exactly "Login ok" signs in; no lines count as "FAIL".
bool LoginSucceeded(const QStringList &replyLines);

} // namespace SignIn
