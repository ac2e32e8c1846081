#pragma once
// A real peer window on its own thread, standing in for a chat program: it records every message
// it takes (and, for mIRC, the shared memory block as it was when the message came).
#include "service/PeerMessage.h"

#include <QMutex>
#include <QThread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tw::test {

class FakePeer
{
public:
    struct Taken {
        PeerMessage message;
        QByteArray block;  // contents of the shared block "mIRC" when the message came (mIRC peers)
    };

    explicit FakePeer(const QString &windowClass, bool readsMircBlock = false)
    {
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_anchor,
            [this, windowClass, readsMircBlock] {
                m_window = new PeerWindow(windowClass, [this, readsMircBlock](const PeerMessage &m) -> qint64 {
                    Taken taken{m, {}};
                    if (readsMircBlock)
                        taken.block = readBlock();
                    QMutexLocker lock(&m_mutex);
                    m_taken << taken;
                    return 1;
                });
                m_listening = m_window->Listen();
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakePeer()
    {
        QMetaObject::invokeMethod(&m_anchor, [this] { delete m_window; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    bool listening() const { return m_listening; }
    QList<Taken> taken() const
    {
        QMutexLocker lock(&m_mutex);
        return m_taken;
    }

private:
    struct Anchor : QObject {
    };
    static QByteArray readBlock()
    {
        int fd = shm_open("/mIRC", O_RDONLY, 0);
        if (fd < 0)
            return "<no block>";
        QByteArray bytes(1024, '\0');
        void *view = mmap(nullptr, 1024, PROT_READ, MAP_SHARED, fd, 0);
        if (view != MAP_FAILED) {
            memcpy(bytes.data(), view, 1024);
            munmap(view, 1024);
        }
        close(fd);
        return bytes;
    }

    QThread m_thread;
    Anchor m_anchor;
    PeerWindow *m_window = nullptr;
    bool m_listening = false;
    mutable QMutex m_mutex;
    QList<Taken> m_taken;

public:
    // The anchor must live in the peer's thread before anything is invoked on it.
    struct Mover {
        Mover(QObject *o, QThread *t) { o->moveToThread(t); }
    };

private:
    Mover m_mover{&m_anchor, &m_thread};
};

} // namespace tw::test
