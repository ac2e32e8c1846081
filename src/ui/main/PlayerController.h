#pragma once
#include "playback/audio/AudioTypes.h"

#include <QObject>

class TForm1;
class QProgressBar;

namespace tw {
class PlayerEngine;
}

// The main window's player: the engine with its worker, and what the window does with each of
// its signals (caption, seek bar, elapsed time, buffering bar, mIRC, next track).
class PlayerController : public QObject
{
    Q_OBJECT
public:
    explicit PlayerController(TForm1 &form);

    void StartPlayer(const QString &address, const QString &artist, const QString &title);
    void StopPlayer();
    tw::audio::StreamHandle PlayerStream() const;
    tw::PlayerEngine &Engine() const { return *m_engine; }

    // Arms the next-track timer; one already running keeps its interval.
    void ArmNextTrack();

private:
    TForm1 &m_form;
    tw::PlayerEngine *m_engine;
};

// Value of a progress bar kept within its range (a value beyond it is taken as the nearer end).
void SetBarPosition(QProgressBar *bar, int value);
