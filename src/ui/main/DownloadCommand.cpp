#include "ui/main/DownloadCommand.h"

#include "downloads/DownloadRules.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"
#include "ui/windows/TForm4.h"

#include <QAction>
#include <QFileDialog>

DownloadCommand::DownloadCommand(const PlayQueue &queue, TForm4 &downloads, QWidget *window)
    : QObject(window), m_queue(queue), m_window(window), m_downloads(downloads)
{
}

void DownloadCommand::makeSaveDialog()
{
    if (save)
        return;
    save = new QFileDialog(m_window);
    save->setObjectName(QStringLiteral("save"));
    // The desktop's own dialog where its platform theme has one (GTK, KDE, or the desktop portal
    // in a sandbox or with QT_QPA_PLATFORMTHEME=xdgdesktopportal); Qt's own otherwise, and when
    // the environment asks for it (tests drive that one).
    if (qEnvironmentVariableIntValue("TUNEWREN_WIDGET_DIALOGS") == 1)
        save->setOption(QFileDialog::DontUseNativeDialog);
    save->setAcceptMode(QFileDialog::AcceptSave);
    save->setFileMode(QFileDialog::AnyFile);
    save->setWindowModality(Qt::ApplicationModal);
}

void DownloadCommand::Download1Click()
{
    TrackListView *list = m_queue.ActiveList();
    QTreeWidgetItem *row = list ? list->SelectedRow() : nullptr;
    if (!row)
        return;
    // Copied now: the list may change while the dialog is open.
    const QString source = list->TrackOf(row).Url;
    makeSaveDialog();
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
    auto *command = new DownloadCommand(*form.playQueue, downloads, &form);
    QObject::connect(form.Download1, &QAction::triggered, command, &DownloadCommand::Download1Click);
    QObject::connect(form.btn_Download, &ImageBox::clicked, &downloads, &TForm4::ShowWindow);
    return command;
}
