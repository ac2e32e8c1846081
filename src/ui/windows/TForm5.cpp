/*
 * Shows a list of playlist names in one headerless column. A click on a selected name emits
 * playlistChosen with that name's text. The constructor leaves the list empty; List is public so
 * it can be filled.
 */
#include "ui/windows/TForm5.h"

#include "ui/widgets/Skin.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

TForm5::TForm5(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TForm5"));
    setWindowTitle(QStringLiteral("User Playlist"));
    resize(214, 239);

    List = new QTreeWidget(this);
    List->setObjectName(QStringLiteral("List"));
    List->setColumnCount(1);
    List->setHeaderLabels({QStringLiteral("Playlists")});
    // The header is hidden, and stretching its last section makes the single column span the whole
    // width.
    List->setHeaderHidden(true);
    List->header()->setStretchLastSection(true);
    List->setRootIsDecorated(false);
    List->setIndentation(0);
    List->setFrameShape(QFrame::NoFrame);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    // Names cannot be edited in place.
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->setFont(skin::Tahoma(11));
    QPalette p = List->palette();
    p.setColor(QPalette::Base, skin::Window);
    p.setColor(QPalette::Window, skin::Window);
    p.setColor(QPalette::Text, skin::TrackText);
    List->setPalette(p);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(List);

    connect(List, &QTreeWidget::itemClicked, this, &TForm5::ListClick);
}

void TForm5::ListClick(QTreeWidgetItem *row)
{
    // A null row is ignored, and only a row that is selected after the click is reported.
    if (row && row->isSelected())
        emit playlistChosen(row->text(0));
}
