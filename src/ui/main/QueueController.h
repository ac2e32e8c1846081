#pragma once
#include <QObject>

#include <functional>

class TForm1;
class TrackListView;
class QTreeWidget;
class QTreeWidgetItem;

// The play queues: the two track lists. Starts a row, chooses the next and the previous one under
// the shuffle and repeat switches, shows the album art, and answers the ways of playing a row.
class QueueController : public QObject
{
    Q_OBJECT
public:
    explicit QueueController(TForm1 &form);

    bool ShuffleMode = false;
    bool RepeatMode = false;

    // What the play/pause action changes in a start (the plain start takes neither).
    struct StartOptions {
        std::function<void()> afterFirstRedraw;
        bool reportArtFailure = false;  // "Could not load albumart.." in the status line
    };
    // Makes the row (of listres or listPlayList) the PlayingRow and starts it.
    void StartRow(QTreeWidgetItem *row);
    void StartRow(QTreeWidgetItem *row, const StartOptions &options);
    // Shows the row's album art; false when it failed (albumart keeps its picture).
    bool ShowTrackArt(QTreeWidgetItem *row);
    void playNext();
    void playPrevious();

    // Ways to play.
    void ListDoubleClick(TrackListView *list);
    void NextClick();
    void PreviousClick();
    void timernextTimer();
    void shuffleClick();
    void repetClick();

    // The first selected row of a list in the order shown; none when nothing is selected.
    static QTreeWidgetItem *SelectedRow(const QTreeWidget *list);

private:
    void redrawActiveList();

    TForm1 &m_form;
};
