#pragma once
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

// "User Playlist": another member's playlist names. A click on a selected name asks the main
// window for that playlist's songs.
class TForm5 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);

    QTreeWidget *List;

signals:
    void playlistChosen(const QString &name);

private:
    void ListClick(QTreeWidgetItem *row);
};
