#pragma once
#include <QByteArray>
#include <QLockFile>
#include <QObject>

#include <functional>
#include <memory>

namespace tw {
class PeerWindow;
}

// One running instance per user: a lock file in the user's private peer folder, and the main
// window's peer socket "TForm1" that takes the hand-off of a second start.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    using Receiver = std::function<qint32(const QByteArray &data, quint32 cbData)>;

    SingleInstance();
    ~SingleInstance() override;

    // True when this is the first instance; the lock is then held until this object goes.
    bool TryBecomeFirst();

    // First instance: take hand-offs at once and hand them to the receiver on the event thread,
    // one after another, each once no request of the thread waits (its result is not used).
    bool Listen(Receiver receiver);

    // Second start: deliver the argument and wait for the running instance to take it, at most
    // HandOffGiveUpMs in all. Returns the reply (tw::HandOffReply when taken), or -1 when no
    // instance answered in that time.
    static constexpr int HandOffGiveUpMs = 5000;
    static qint32 HandOff(const QByteArray &argument);

private:
    std::unique_ptr<QLockFile> m_lock;
    tw::PeerWindow *m_window = nullptr;
};
