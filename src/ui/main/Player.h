#pragma once
// The one owner of the play commands and of Playing. The buttons, the keys and the double-click
// (through their controllers), the tray and the desktop's media controls all call these commands;
// every play decision is made here. Window thread.
//
// It drives PlayerEngine and the PlayQueue's state and says what happened through its signals;
// it never draws a control, never shows a box (startFailed asks for the note) and never reads a
// control but the track lists whose rows it plays. It lives with the window because the queue's
// rows are the window's track-list rows.
#include "playback/audio/AudioTypes.h"
#include "playback/PlayerOptions.h"

#include <QObject>

#include <functional>

class PlayQueue;
class QTreeWidgetItem;
class TrackListView;
namespace tw {
class PlayerEngine;
}

class Player : public QObject
{
    Q_OBJECT
public:
    using Options = std::function<tw::PlayerOptions()>;
    // Who asks for play/pause: the play/pause button (and the media keys, which act as it does),
    // or elsewhere (Space on a list, the tray), which plays the selected row.
    enum class From { Button, Elsewhere };
    Q_ENUM(From)

    Player(PlayQueue &queue, tw::PlayerEngine &engine, Options options, QObject *parent = nullptr);

    PlayQueue &Queue() const { return m_queue; }
    tw::PlayerEngine &Engine() const { return m_engine; }
    tw::audio::StreamHandle PlayerStream() const;
    bool Playing() const { return m_playing; }
    int Volume() const { return m_volume; }        // 0 .. 100
    int SeekEnd() const { return m_seekEnd; }      // the last second a seek reaches

    // Play/pause in the ActiveList (nothing without one).
    // Button: Playing halts (and clears MSN Messenger's line); halted with a PlayingRow resumes;
    // otherwise the selected row starts. Elsewhere: the selected row halts when it is the
    // PlayingRow (no selection and no PlayingRow count as the same), any other row starts; with
    // no selection while a row plays, the PlayingRow is forgotten and startFailed asks for the note.
    void PlayPause(From from);
    // A double-click: the list becomes the ActiveList and its selected row starts, Playing.
    void PlayRow(TrackListView *list);
    // Makes the row (of either track list) the PlayingRow and starts it; Playing is left as it is.
    void StartRow(QTreeWidgetItem *row);
    // The next and the previous row under the shuffle and repeat switches.
    void Next();
    void Previous();
    void Halt();
    void Resume();
    // Moves the stream (a halted one stays halted) to a second within 0 .. SeekEnd; returns it.
    int SeekTo(int seconds);
    // The output volume, 0 .. 100.
    void SetVolume(int volume);
    // Takes the output stream's volume as it is now (a desktop mixer may have moved it).
    void FollowDeviceVolume();
    // Ends the running worker without waiting for it (exit).
    void StopPlayer();

signals:
    // Play/pause was asked for, from anywhere, before anything is decided: the album art comes forward.
    void playPauseAsked();
    // Sent each time a command sets Playing, changed or not: the button shows it anew.
    void playingChanged(bool playing, Player::From from);
    void volumeChanged(int volume);
    void seeked(int seconds);
    // A row started. chosen: by play/pause or a double-click, not by next, previous or the end
    // of a track.
    void rowStarted(QTreeWidgetItem *row, bool chosen);
    // Play/pause found nothing to play: "Couldn´t play song".
    void startFailed();

private:
    void start(QTreeWidgetItem *row, bool chosen);
    void startChosen(QTreeWidgetItem *row, From from);
    void setPlaying(bool playing, From from);

    PlayQueue &m_queue;
    tw::PlayerEngine &m_engine;
    Options m_options;
    bool m_playing = false;
    int m_volume = 50;   // what the volume bar shows until the device's volume is first read
    int m_seekEnd = 0;   // no track: nothing to seek into
};
