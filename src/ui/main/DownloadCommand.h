#pragma once
#include <QObject>

class QFileDialog;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TForm1;
class PlayQueue;
class TForm4;

// The Download command of the track lists' popup menu: the selected track of the list clicked
// last, saved where the member chooses in the dialog `save`.
class DownloadCommand : public QObject
{
    Q_OBJECT
public:
    // The queue's ActiveList is read at each use; window parents the dialog.
    DownloadCommand(const PlayQueue &queue, TForm4 &downloads, QWidget *window);

    void Download1Click();

    // Opens modally at each use; without a filter; Qt's own dialog, so that tests can answer it.
    // None until the first Download.
    QFileDialog *save = nullptr;

private:
    QFileDialog *saveDialog();

    const PlayQueue &m_queue;
    TForm4 &m_downloads;
    QWidget *m_window;
};

// Wires the command (Download1 on both lists) and btn_Download of the main window to the
// Downloads window.
DownloadCommand *ConnectDownloads(TForm1 &form, TForm4 &downloads);
