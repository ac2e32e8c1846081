#include "playback/NowPlaying.h"

#include "playback/NowPlayingTexts.h"
#include "service/PeerMessage.h"
#include "service/Settings.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// How long a chat program may take to accept a message before we give up on it.
constexpr int PeerWaitMs = 2000;
constexpr size_t MircBlockSize = 1024;

} // namespace

namespace tw {

void SendMsnStatus(bool clear, const QString &artist, const QString &title, const QString &genre)
{
    const QString text = clear ? tw::MsnClearText() : tw::MsnShowText(artist, title, genre, tw::ServiceRoot());
    tw::PeerMessage copy;
    copy.message = tw::WM_COPYDATA;
    copy.dwData = tw::MsnRecordTag;
    copy.data = tw::MsnRecordBytes(text);
    tw::SendPeerMessage(QStringLiteral("MsnMsgrUIManager"), copy, PeerWaitMs);
}

void SendMircStatus(const QString &text)
{
    const QString peer = QStringLiteral("mIRC");
    // The block is the user's own: refuse one that someone else made.
    int fd = shm_open("/mIRC", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st {};
    void *view = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_uid == getuid() && ftruncate(fd, MircBlockSize) == 0)
        view = mmap(nullptr, MircBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view != MAP_FAILED) {
        const QByteArray bytes = text.toUtf8().left(int(MircBlockSize) - 1);
        memcpy(view, bytes.constData(), size_t(bytes.size()));
        static_cast<char *>(view)[bytes.size()] = '\0';
        tw::PeerMessage notice;
        notice.message = tw::WM_USER + 200;
        notice.wParam = 1;
        notice.lParam = 0;
        tw::SendPeerMessage(peer, notice, PeerWaitMs);
        munmap(view, MircBlockSize);
    }
    close(fd);
    // Released once mIRC has taken it, as a block that nobody holds any more.
    shm_unlink("/mIRC");
}

} // namespace tw
