#pragma once
#include <QWidget>

// Shows an album picture at its natural size.
class TForm7 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm7(QWidget *parent = nullptr);
};
