#pragma once
#include "playback/PlayerOptions.h"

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

    // The switches as they stand now.
    tw::PlayerOptions PlayerOptions() const;
    // Those of the program's Options window; the start values while there is none.
    static tw::PlayerOptions Current();

protected:
    void closeEvent(QCloseEvent *event) override;
};
