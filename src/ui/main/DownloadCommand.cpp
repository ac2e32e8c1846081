#include "ui/main/DownloadCommand.h"

#include "downloads/DownloadRules.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/QueueController.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"
#include "ui/windows/TForm4.h"

#include <QAction>
#include <QFileDialog>

DownloadCommand::DownloadCommand(const PlayQueue &queue, TForm4 &downloads, QWidget *window)
    : QObject(window), m_queue(queue), m_downloads(downloads), m_window(window)
{
}

QFileDialog *DownloadCommand::saveDialog()
{
    // Made at the first use: Qt's file dialog costs about 3 MiB and a thread from the moment it exists.
    if (!save) {
        save = new QFileDialog(m_window);
        save->setObjectName(QStringLiteral("save"));
        save->setOption(QFileDialog::DontUseNativeDialog);
        save->setAcceptMode(QFileDialog::AcceptSave);
        save->setFileMode(QFileDialog::AnyFile);
        save->setWindowModality(Qt::ApplicationModal);
    }
    return save;
}

void DownloadCommand::Download1Click()
{
    TrackListView *list = m_queue.ActiveList();
    QTreeWidgetItem *row = list ? QueueController::SelectedRow(list) : nullptr;
    if (!row)
        return;
    // Copied now: the list may change while the dialog is open.
    const QString source = list->TrackOf(row).Url;
    QFileDialog *dialog = saveDialog();
    dialog->selectFile(tw::ProposedFileName(row->text(0), row->text(1), source));
    if (dialog->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog->selectedFiles();
    const QString path = chosen.value(0);
    if (!tw::StartsDownload(path))
        return;
    m_downloads.AddDownload(source, path);
    m_downloads.ShowWindow();
}

DownloadCommand *ConnectDownloads(TForm1 &form, TForm4 &downloads)
{
    auto *command = new DownloadCommand(*form.playQueue, downloads, &form);
    QObject::connect(form.Download1, &QAction::triggered, command, &DownloadCommand::Download1Click);
    QObject::connect(form.btn_Download, &ImageBox::clicked, &downloads, &TForm4::ShowWindow);
    return command;
}
