#pragma once
#include "downloads/DownloadManager.h"

#include <QWidget>

#include <map>

class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;

// The Downloads window: one row with a progress bar per running download, and one that says
// "waiting" per download queued behind them. Closing it hides it; the downloads go on.
class TForm4 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);
    ~TForm4() override;

    // Starts a download thread for the track at sourceUrl, saved as targetPath.
    void AddDownload(const QString &sourceUrl, const QString &targetPath);
    // Shows the window in front (the Download command, btn_Download, Ctrl+D).
    void ShowWindow();

    tw::DownloadManager &Downloads() { return *m_downloads; }
    // The bar laid over a row's "Progress" cell, or none (a waiting row).
    QProgressBar *BarOf(const QTreeWidgetItem *row) const;

    QTreeWidget *DownloadsList;

private:
    struct Row {
        QTreeWidgetItem *item;
        QProgressBar *bar;  // none while the download waits for its turn
        bool sized;         // false: the reply gave no size, and the bar shows no progress
    };
    // A download that waits for its turn: its row, with "waiting" for its progress.
    void AddWaitingRow(tw::DownloadId id, const QString &caption);
    // The download's transfer has begun: its row (the waiting one, or a new one) gets its bar.
    void AddRow(tw::DownloadId id, const QString &caption, int kibRange);
    // WM_DOWNLOAD_PROGRESS: the bar follows its row to where the row stands now.
    void ShowProgress(tw::DownloadId id, int kib);
    void RemoveRow(tw::DownloadId id);
    void LayBar(const Row &row);

    tw::DownloadManager *m_downloads;
    std::map<tw::DownloadId, Row> m_rows;
};
