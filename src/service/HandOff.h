#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

namespace tw {

// The text a second start hands to the running instance: five characters dropped unread, then a
// command word, ":" and the command's argument.
struct HandOffCommand {
    QString word;      // empty when there is no ":"
    QString argument;
};

// Reply the running instance gives to every hand-off it takes.
inline constexpr qint32 HandOffReply = 2006;
// Reply to a hand-off it cannot take (too many wait already).
inline constexpr qint32 HandOffRefused = 0;

// The text of lpData up to its first NUL byte, never more than cbData bytes.
QByteArray HandOffText(const QByteArray &data, quint32 cbData);
HandOffCommand ParseHandOff(const QByteArray &text);

// Hand-offs as the running instance takes them: accepted at once, so a second start never waits
// for the window, and acted on one after another on this thread, each once no request of the
// thread waits for its reply. Bounded, so a flood of second starts costs little.
class HandOffQueue : public QObject
{
    Q_OBJECT
public:
    using Receiver = std::function<void(const QByteArray &text)>;

    static constexpr int MaxWaiting = 1000;
    static constexpr qsizetype MaxWaitingBytes = 16 * 1024 * 1024;

    explicit HandOffQueue(Receiver receiver, QObject *parent = nullptr);

    // Queues the text; false when the queue is full and the hand-off is not taken.
    bool Take(const QByteArray &text);
    int Waiting() const { return int(m_waiting.size()); }

private:
    void actOnNext();
    void scheduleNext(int delayMs);

    Receiver m_receiver;
    std::deque<QByteArray> m_waiting;
    qsizetype m_waitingBytes = 0;
    bool m_acting = false;
    bool m_scheduled = false;
};

} // namespace tw
