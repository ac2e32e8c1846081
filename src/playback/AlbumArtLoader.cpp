#include "playback/AlbumArtLoader.h"

#include <thread>

namespace tw {

struct ArtJob {
    StopFlag cancel{false};
    std::thread thread;
};

AlbumArtLoader::AlbumArtLoader(QObject *parent) : QObject(parent) {}

AlbumArtLoader::~AlbumArtLoader()
{
    if (m_latest) {
        m_latest->cancel = true;
        m_latest->thread.join();  // it has joined the ones before it
    }
}

void AlbumArtLoader::Load(const QString &genre, const QString &artist, const QString &albumArt)
{
    std::shared_ptr<ArtJob> previous = std::move(m_latest);
    if (previous)
        previous->cancel = true;
    auto job = std::make_shared<ArtJob>();
    const quint64 load = ++m_loads;
    AlbumArtLoader *loader = this;
    ArtJob *raw = job.get();
    job->thread = std::thread([raw, previous = std::move(previous), genre, artist, albumArt, loader, load]() mutable {
        // The one before may still be writing the same cache file.
        if (previous) {
            previous->thread.join();
            previous.reset();
        }
        TrackArt art = raw->cancel ? TrackArt{} : LoadTrackArt(genre, artist, albumArt, &raw->cancel);
        if (raw->cancel)
            return;
        // The loader joins this thread before it goes, so it is there to take the call.
        QMetaObject::invokeMethod(
            loader,
            [loader, load, art = std::move(art)] {
                if (loader->m_loads == load)
                    emit loader->loaded(art);
            },
            Qt::QueuedConnection);
    });
    m_latest = std::move(job);
}

} // namespace tw
