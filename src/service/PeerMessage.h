#pragma once
// Messages between local programs of one user, the way desktop programs hand each other small
// notices: a program's "window" is a local socket named after its window class in a folder only
// the user can enter; a send delivers a message number, two parameters and a block of bytes, and
// waits for the receiver to take it and answer.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QSocketNotifier;

namespace tw {

struct PeerMessage {
    quint32 message = 0;   // e.g. 74 for a data copy, 1224 for a user message
    quint64 wParam = 0;
    quint64 lParam = 0;
    quint64 dwData = 0;    // data copies: the record's tag
    QByteArray data;       // data copies: the record's bytes (cbData is their count)
};

inline constexpr quint32 WM_COPYDATA = 0x4A;
inline constexpr quint32 WM_USER = 0x400;

// $XDG_RUNTIME_DIR/tunewren, or a private folder under /tmp; mode 0700, owned by the user.
QString PeerFolder();

// Sends to the first peer of that window class; waits at most timeoutMs for its answer (-1: no
// limit). nullopt when no such peer runs or it did not answer.
std::optional<qint64> SendPeerMessage(const QString &windowClass, const PeerMessage &message, int timeoutMs);

// A peer window of this program: takes messages on the event thread of its owner, one at a time
// and, unless told to answer at once, never while a request of that thread waits for its reply.
class PeerWindow : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<qint64(const PeerMessage &)>;
    // AtOnce: the handler runs as soon as a message is in, even while a request waits; it must
    // then answer without waiting itself.
    enum class Delivery { AfterRequests, AtOnce };

    PeerWindow(const QString &windowClass, Handler handler, QObject *parent = nullptr,
               Delivery delivery = Delivery::AfterRequests);
    ~PeerWindow() override;
    // Replaces a socket left behind; call only when no live peer of that class can exist.
    bool Listen();

private:
    class Sender;

    void stopListening();
    void serve();
    void take(Sender *sender, bool retry);

    QString m_class;
    Handler m_handler;
    Delivery m_delivery;
    int m_listenFd = -1;
    quint64 m_socketInode = 0;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace tw
