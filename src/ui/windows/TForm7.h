#pragma once
#include <QWidget>

class QLabel;

// Album Preview: one picture at its natural size; a click on it hides the window.
class TForm7 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm7(QWidget *parent = nullptr);

    // Copies the picture, sizes the window's client area to it, shows it.
    void ShowPicture(const QPixmap &picture);

    QLabel *Image1;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
