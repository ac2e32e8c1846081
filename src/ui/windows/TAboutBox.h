/*
 * Declares the About dialog, whose labels and button are public fields set up by its constructor.
 */
#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

// The About window.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    QLabel *ProgramIcon;
    QLabel *ProductName;
    QLabel *Version;
    QPushButton *OKButton;

protected:
    void closeEvent(QCloseEvent *event) override;
};
