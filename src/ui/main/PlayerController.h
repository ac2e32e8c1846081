#pragma once
#include "playback/PlayerOptions.h"
#include "ui/main/MainWindowAreas.h"

#include <QObject>

#include <functional>

namespace tw {
class PlayerEngine;
}

// What the main window does with each of the player engine's signals: the caption, the seek bar
// and the clock, the buffering bar, the mIRC announcement, the end of a track and the next one.
class PlayerController : public QObject
{
    Q_OBJECT
public:
    using Options = std::function<tw::PlayerOptions()>;
    // window: the one whose caption the player sets.
    PlayerController(tw::PlayerEngine &engine, Options options, const BottomBar &bar, const LeftColumn &left,
                     QWidget *window, QObject *parent);

    // Arms the next-track timer; one already running keeps its interval.
    void ArmNextTrack();

signals:
    // A track could not be played and the member is told so: the next one is wanted.
    void nextTrackWanted();

private:
    Options m_options;
    BottomBar m_bar;
    LeftColumn m_left;
};
