#pragma once
#include <QWidget>

// Another member's playlists.
class TForm5 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);
};
