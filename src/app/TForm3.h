#pragma once
#include "service/FormBody.h"
#include "service/PostClient.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in window. Its creation runs the update check; a successful sign-in emits signedIn
// and hides the window for the rest of the run.
class TForm3 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);

    // The login POST through this window's client (redirects not followed); no lines on failure.
    QStringList Login(const tw::FormFields &fields);

    QLabel *Image1;
    QLineEdit *User;
    QLineEdit *PAss;
    QPushButton *Button1;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5;

signals:
    // The main window takes over: user name, playlists, artist of the week, window and tray.
    void signedIn(const QString &username);

public slots:
    void Button1Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void checkForUpdate();
    QLabel *link(const char *name, const QString &caption, const QString &address);
    void layOutLinks();

    tw::PostClient web{tw::PostClient::Redirects::DontFollow};
    bool m_signedIn = false;
};
