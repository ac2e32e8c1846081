/*
 * Creates an empty, titled window for another member's playlists.
 */
#include "catalogue/TForm5.h"

TForm5::TForm5(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TForm5"));
    setWindowTitle(QStringLiteral("User Playlist"));
}
