#include "ui/TForm1.h"

#include "app/HandOff.h"
#include "app/Windows.h"
#include "contribute/TForm2.h"
#include "service/Settings.h"

#include <QMessageBox>
#include <QTreeWidget>

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Tunewren"));
    listres = new QTreeWidget(this);
    listres->setObjectName(QStringLiteral("listres"));
}

qint32 TForm1::ReceiveHandOff(const QByteArray &data, quint32 cbData)
{
    const HandOffCommand command = ParseHandOff(HandOffText(data, cbData));
    if (command.word == u"song") {
        BringToFront(listres);
        GetSearch({{"search", QStringLiteral("/single")}, {"id", command.argument}});
    } else if (command.word == u"URL") {
        if (TForm2 *form2 = AppWindows().Form2)
            form2->AddRemote(command.argument);
    }
    return HandOffReply;
}

void TForm1::GetSearch(const tw::FormFields &fields)
{
    const tw::PostClient::Reply reply = web.post(tw::ScriptUrl(QStringLiteral("search.php")), fields);
    if (!reply.ok)
        QMessageBox::information(this, windowTitle(), QStringLiteral("Error encountered during POST: ") + reply.errorText);
    SearchReply = reply.lines();
}

void TForm1::BringToFront(QWidget *control)
{
    control->show();
    control->raise();
}
