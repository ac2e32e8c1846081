#pragma once
#include <QObject>

#include <functional>

class TForm1;
class TrackListView;
class QTreeWidget;
class QTreeWidgetItem;
namespace tw {
class AlbumArtLoader;
struct TrackArt;
}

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
    // Shows the row's album art once it is loaded, unless another row starts first. A failure
    // leaves albumart's picture and, with reportFailure, says so in the status line.
    void ShowTrackArt(QTreeWidgetItem *row, bool reportFailure);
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
    void showLoadedArt(const tw::TrackArt &art);

    TForm1 &m_form;
    tw::AlbumArtLoader *m_art;
    bool m_reportArtFailure = false;
};
