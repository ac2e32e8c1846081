#pragma once
#include <QWidget>

// One progress row per running download.
class TForm4 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);
};
