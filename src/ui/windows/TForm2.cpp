#include "ui/windows/TForm2.h"

#include "app/Windows.h"
#include "service/Settings.h"
#include "ui/TForm1.h"

#include <QInputDialog>

TForm2::TForm2(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("Add a new track"));
}

void TForm2::AddRemote(const QString &address)
{
    m_newTrackUrl = address;
    if (m_newTrackUrl.isEmpty())
        return;
    show();
}

void TForm2::StartAdding()
{
    hide();
    const QString answer = QInputDialog::getText(AppWindows().Form1, QStringLiteral("Add new track"),
                                                 QStringLiteral("Please type in or paste your mp3 link here"));
    AddRemote(answer);
}

void TForm2::SendPostData(const tw::FormFields &fields)
{
    web.post(tw::ScriptUrl(QStringLiteral("addnewsong.php")), fields);
}
