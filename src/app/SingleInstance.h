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

    // First instance: take hand-offs on the event thread and answer with what the receiver returns.
    bool Listen(Receiver receiver);

    // Second start: deliver the argument and wait for the running instance to handle it, at most
    // HandOffGiveUpMs in all. Returns the reply, or -1 when no instance took it in that time.
    static constexpr int HandOffGiveUpMs = 5000;
    static qint32 HandOff(const QByteArray &argument);

private:
    std::unique_ptr<QLockFile> m_lock;
    tw::PeerWindow *m_window = nullptr;
};
