#pragma once
#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

// One running instance per user: a lock file and a local socket in a folder only the user can
// enter. A second start sends its argument through the socket and waits for the reply.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    using Receiver = std::function<qint32(const QByteArray &data, quint32 cbData)>;

    SingleInstance();
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/tunewren, or a private folder under /tmp; mode 0700, owned by the user.
    static QString ChannelFolder();

    // True when this is the first instance; the lock is then held until this object goes.
    bool TryBecomeFirst();

    // First instance: take hand-offs on the event thread and answer with what the receiver returns.
    bool Listen(Receiver receiver);

    // Second start: deliver the argument and wait for the running instance to handle it.
    // Returns the reply, or -1 when no instance took it.
    static qint32 HandOff(const QByteArray &argument);

private:
    void serve();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    Receiver m_receiver;
};
