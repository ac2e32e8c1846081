#pragma once
#include "service/FormBody.h"
#include "service/PostClient.h"

#include <QStringList>
#include <QWidget>

class QTreeWidget;

// The main window.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);

    // The hand-off from a second start; answers 2006.
    qint32 ReceiveHandOff(const QByteArray &data, quint32 cbData);

    // Posts a search request (search.php) and shows its reply.
    void GetSearch(const tw::FormFields &fields);

    // Of two controls sharing one place, makes this one the one seen.
    static void BringToFront(QWidget *control);

    QTreeWidget *listres = nullptr;
    QStringList SearchReply;

private:
    tw::PostClient web{tw::PostClient::Redirects::Follow};
};
