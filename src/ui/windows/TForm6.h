#pragma once
#include <QWidget>

class QCheckBox;

// The Options window: three notification switches, read at the moment of use, never saved.
class TForm6 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);

    QCheckBox *chkMsn;
    QCheckBox *chkMirc;
    QCheckBox *chkNoSOng;

protected:
    void closeEvent(QCloseEvent *event) override;
};
