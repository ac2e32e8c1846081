#pragma once
#include <QWidget>

// The Options window with the notification switches.
class TForm6 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);
};
