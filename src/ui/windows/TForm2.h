#pragma once
#include "service/FormBody.h"
#include "service/PostClient.h"

#include <QWidget>

// Adds a track to the catalogue from an MP3 address.
class TForm2 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    // Asks for an MP3 address ("Add new track") and starts an intake for it.
    void StartAdding();
    // Starts an intake for the given address (the "URL" command of a second start).
    void AddRemote(const QString &address);
    QString NewTrackUrl() const { return m_newTrackUrl; }

    // Sends a new track to addnewsong.php through this window's client; the reply and any
    // failure are passed over.
    void SendPostData(const tw::FormFields &fields);

private:
    tw::PostClient web{tw::PostClient::Redirects::Follow};
    QString m_newTrackUrl;
};
