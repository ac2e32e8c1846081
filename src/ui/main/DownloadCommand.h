#pragma once
#include <QObject>

class QFileDialog;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TForm1;
class TForm4;
class TrackListView;

// The Download command of the track lists' popup menu: the selected track of the list clicked
// last, saved where the member chooses in the dialog `save`.
class DownloadCommand : public QObject
{
    Q_OBJECT
public:
    // activeList is the main window's ActiveList, read at each use; window parents the dialog.
    DownloadCommand(TrackListView *const &activeList, TForm4 &downloads, QWidget *window);

    void Download1Click();

    // The row the command takes: the first selected row of the list, in list order; or none.
    static QTreeWidgetItem *SelectedRow(const QTreeWidget *list);

    // Opens modally at each use; without a filter; Qt's own dialog, so that tests can answer it.
    QFileDialog *save;

private:
    TrackListView *const &m_activeList;
    TForm4 &m_downloads;
};

// Wires the command (Download1 on both lists) and btn_Download of the main window to the
// Downloads window.
DownloadCommand *ConnectDownloads(TForm1 &form, TForm4 &downloads);
