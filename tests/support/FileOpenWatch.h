#pragma once
// Tells whether anything opened or read a file while it was watched (inotify), so a test can
// show that a text from the network never made the program touch a local file.
#include <sys/inotify.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include <cerrno>

namespace tw::test {

class FileOpenWatch
{
public:
    explicit FileOpenWatch(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, path.toLocal8Bit().constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileOpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileOpenWatch(const FileOpenWatch &) = delete;
    FileOpenWatch &operator=(const FileOpenWatch &) = delete;

    bool valid() const { return m_fd >= 0 && m_watch >= 0; }

    // Opens or reads since the watch began (or since the last call).
    int touches()
    {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                count += (event->mask & (IN_OPEN | IN_ACCESS)) != 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

} // namespace tw::test
