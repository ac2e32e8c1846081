#include "service/HandOff.h"
#include "service/RequestWait.h"

#include <QPointer>
#include <QTimer>

namespace tw {

QByteArray HandOffText(const QByteArray &data, quint32 cbData)
{
    QByteArray text = data.left(qsizetype(qMin<quint64>(cbData, quint64(data.size()))));
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

HandOffCommand ParseHandOff(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes).mid(5);
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return {};
    return {text.left(colon), text.mid(colon + 1)};
}

namespace {
// How often a hand-off looks again whether the thread's request has its reply.
constexpr int RequestPollMs = 20;
} // namespace

HandOffQueue::HandOffQueue(Receiver receiver, QObject *parent) : QObject(parent), m_receiver(std::move(receiver)) {}

bool HandOffQueue::Take(const QByteArray &text)
{
    if (int(m_waiting.size()) >= MaxWaiting || m_waitingBytes + text.size() > MaxWaitingBytes)
        return false;
    m_waiting.push_back(text);
    m_waitingBytes += text.size();
    scheduleNext(0);
    return true;
}

void HandOffQueue::scheduleNext(int delayMs)
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(delayMs, this, [this] {
        m_scheduled = false;
        actOnNext();
    });
}

void HandOffQueue::actOnNext()
{
    // One at a time: a hand-off whose handling waits (a request, a box) finishes before the next.
    if (m_acting || m_waiting.empty())
        return;
    if (RequestWaiting()) {
        scheduleNext(RequestPollMs);
        return;
    }
    const QByteArray text = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_waitingBytes -= text.size();
    m_acting = true;
    const QPointer<HandOffQueue> alive(this);  // the program may end while the handling waits
    if (m_receiver)
        m_receiver(text);
    if (!alive)
        return;
    m_acting = false;
    if (!m_waiting.empty())
        scheduleNext(0);
}

} // namespace tw
