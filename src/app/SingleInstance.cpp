#include "app/SingleInstance.h"

#include "service/PeerMessage.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

const QString WindowClass = QStringLiteral("TForm1");

QString lockPath() { return tw::PeerFolder() + QStringLiteral("/My_Unique_Application_Mutex_Name.lock"); }

} // namespace

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() = default;

bool SingleInstance::TryBecomeFirst()
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    m_lock->setStaleLockTime(0);  // stale only when its process is gone
    if (m_lock->tryLock(0))
        return true;
    m_lock.reset();
    return false;
}

bool SingleInstance::Listen(Receiver receiver)
{
    // We hold the lock, so a socket left behind belongs to a dead instance.
    m_window = new tw::PeerWindow(
        WindowClass,
        [receiver = std::move(receiver)](const tw::PeerMessage &message) -> qint64 {
            if (message.message != tw::WM_COPYDATA)
                return 0;
            return receiver(message.data, quint32(message.data.size()));
        },
        this);
    return m_window->Listen();
}

qint32 SingleInstance::HandOff(const QByteArray &argument)
{
    tw::PeerMessage copy;
    copy.message = tw::WM_COPYDATA;
    copy.data = argument + '\0';
    // A first instance may be just starting: try a little while it holds the lock. One that does
    // not take the text and answer within the give-up time is not waited for any longer.
    const QDeadlineTimer retry(2000);
    const QDeadlineTimer giveUp(HandOffGiveUpMs);
    for (;;) {
        if (const auto result = tw::SendPeerMessage(WindowClass, copy, int(qMax<qint64>(1, giveUp.remainingTime()))))
            return qint32(*result);
        QLockFile probe(lockPath());
        probe.setStaleLockTime(0);
        if (probe.tryLock(0) || retry.hasExpired() || giveUp.hasExpired())
            return -1;  // no instance took it: the argument is lost
        QThread::msleep(50);
    }
}
