#pragma once
// Loads the cover of a starting track off the window thread, so that neither the window nor the
// track's sound waits for the picture. Loads run one after the other (they share the cache
// folder); a new load ends the download of the one before and drops its result.
#include "playback/AlbumArtCache.h"

#include <QObject>

#include <memory>

namespace tw {

struct ArtJob;

class AlbumArtLoader : public QObject
{
    Q_OBJECT
public:
    explicit AlbumArtLoader(QObject *parent = nullptr);
    // Ends the running load and waits for it (a download notices within a second).
    ~AlbumArtLoader() override;

    void Load(const QString &genre, const QString &artist, const QString &albumArt);

signals:
    // On this object's thread, for the latest load only.
    void loaded(const tw::TrackArt &art);

private:
    std::shared_ptr<ArtJob> m_latest;
    quint64 m_loads = 0;
};

} // namespace tw
