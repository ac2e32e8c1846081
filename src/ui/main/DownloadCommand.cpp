#include "ui/main/DownloadCommand.h"

#include "downloads/DownloadRules.h"
#include "ui/MouseControls.h"
#include "ui/TForm1.h"
#include "ui/TrackLists.h"
#include "ui/windows/TForm4.h"

#include <QAction>
#include <QFileDialog>

DownloadCommand::DownloadCommand(TrackListView *const &activeList, TForm4 &downloads, QWidget *window)
    : QObject(window), m_activeList(activeList), m_downloads(downloads)
{
    save = new QFileDialog(window);
    save->setObjectName(QStringLiteral("save"));
    save->setOption(QFileDialog::DontUseNativeDialog);
    save->setAcceptMode(QFileDialog::AcceptSave);
    save->setFileMode(QFileDialog::AnyFile);
    save->setWindowModality(Qt::ApplicationModal);
}

QTreeWidgetItem *DownloadCommand::SelectedRow(const QTreeWidget *list)
{
    if (!list)
        return nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (QTreeWidgetItem *row = list->topLevelItem(i); row->isSelected())
            return row;
    return nullptr;
}

void DownloadCommand::Download1Click()
{
    TrackListView *list = m_activeList;
    QTreeWidgetItem *row = SelectedRow(list);
    if (!row)
        return;
    // Copied now: the list may change while the dialog is open.
    const QString source = list->TrackOf(row).Url;
    save->selectFile(tw::ProposedFileName(row->text(0), row->text(1), source));
    if (save->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = save->selectedFiles();
    const QString path = chosen.value(0);
    if (!tw::StartsDownload(path))
        return;
    m_downloads.AddDownload(source, path);
    m_downloads.ShowWindow();
}

DownloadCommand *ConnectDownloads(TForm1 &form, TForm4 &downloads)
{
    auto *command = new DownloadCommand(form.ActiveList, downloads, &form);
    QObject::connect(form.Download1, &QAction::triggered, command, &DownloadCommand::Download1Click);
    QObject::connect(form.btn_Download, &ImageBox::clicked, &downloads, &TForm4::ShowWindow);
    return command;
}
