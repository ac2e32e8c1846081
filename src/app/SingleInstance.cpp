#include "app/SingleInstance.h"

#include "service/HandOff.h"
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
    // A hand-off is taken at once and acted on once the window is free, so a second start never
    // waits for a reply the window itself waits for.
    auto *queue = new tw::HandOffQueue(
        [receiver = std::move(receiver)](const QByteArray &text) { receiver(text, quint32(text.size())); }, this);
    // We hold the lock, so a socket left behind belongs to a dead instance.
    m_window = new tw::PeerWindow(
        WindowClass,
        [queue](const tw::PeerMessage &message) -> qint64 {
            if (message.message != tw::WM_COPYDATA)
                return 0;
            const QByteArray text = tw::HandOffText(message.data, quint32(message.data.size()));
            return queue->Take(text) ? tw::HandOffReply : tw::HandOffRefused;
        },
        this, tw::PeerWindow::Delivery::AtOnce);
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
            return -1;  // no instance took it
        QThread::msleep(50);
    }
}
