/*
 * Pure checks with no widgets or network: the update reply is compared byte for byte, the login
 * reply by its first line.
 */
#include "app/SignIn.h"

namespace SignIn {

bool UpdateExists(const std::optional<QByteArray> &reply, const QByteArray &clientVersion)
{
    return reply.has_value() && *reply != clientVersion;
}

bool LoginSucceeded(const QStringList &replyLines)
{
    const QString first = replyLines.isEmpty() ? QStringLiteral("FAIL") : replyLines.first();
    return first == QLatin1String("Login ok");
}

} // namespace SignIn
