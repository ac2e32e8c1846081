#pragma once
#include "service/FormBody.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tw {

// The form-POST client a window owns: HTTP/1.0, the fixed headers, direct connection, cookies
// shared with the other POST clients. A post returns once the reply is read (RunRequest: the
// window goes on painting meanwhile); one that cannot connect in time, receives nothing for a
// while, runs past the total time or brings more than MaxTextReply fails with the reason.
class PostClient
{
public:
    enum class Redirects { Follow, DontFollow };

    struct Reply {
        bool ok = false;          // false: no connection, broken connection or an HTTP error status
        QString errorText;        // the client's own words for the failure (an HTTP error: the status line)
        long status = 0;
        QByteArray body;          // what arrived; empty on an HTTP error status
        QByteArray errorBody;     // what arrived with an HTTP error status (the service's reason)
        QStringList lines() const { return SplitReplyLines(body); }
    };

    explicit PostClient(Redirects redirects);
    ~PostClient();
    PostClient(const PostClient &) = delete;
    PostClient &operator=(const PostClient &) = delete;

    // Each post has a connection of its own, so a post started while another one waits (a timer,
    // a hand-off) does not disturb it; the cookies are the shared ones.
    Reply post(const QString &address, const FormFields &fields);

private:
    Redirects m_redirects;
};

} // namespace tw
