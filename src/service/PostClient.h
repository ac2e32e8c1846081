#pragma once
#include "service/FormBody.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

typedef void CURL;

namespace tw {

// The form-POST client a window owns: HTTP/1.0, the fixed headers, direct connection, cookies
// shared with the other POST clients. Blocks the calling thread until the reply is read.
class PostClient
{
public:
    enum class Redirects { Follow, DontFollow };

    struct Reply {
        bool ok = false;          // false: no connection, broken connection or an HTTP error status
        QString errorText;        // the client's own words for the failure
        long status = 0;
        QByteArray body;          // what arrived; empty on an HTTP error status
        QStringList lines() const { return SplitReplyLines(body); }
    };

    explicit PostClient(Redirects redirects);
    ~PostClient();
    PostClient(const PostClient &) = delete;
    PostClient &operator=(const PostClient &) = delete;

    Reply post(const QString &address, const FormFields &fields);

private:
    CURL *m_easy;
    Redirects m_redirects;
};

} // namespace tw
