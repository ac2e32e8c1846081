/*
 * Window for adding a track: AddRemote stores the address and shows the window only when the
 * address is not empty.
 */
#include "contribute/TForm2.h"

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
