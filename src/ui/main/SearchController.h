#pragma once
#include "catalogue/RecentSearches.h"
#include "service/FormBody.h"
#include "ui/main/MainWindowAreas.h"

#include <QObject>
#include <QString>

class QTreeWidgetItem;

// The search controls of the main window: the search box (click, double-click, typing, Enter,
// leaving), the suggestions in ListSug, the newest-tracks button Image5 and the web-search link
// LabTryWeb. The recent searches and the held reply stay with the window; the search itself is
// asked of it with searchRequested.
class SearchController : public QObject
{
    Q_OBJECT
public:
    // window: the parent of the warning that a query is too short.
    SearchController(const TopBar &top, TrackListView *listres, tw::RecentSearches &recent, QWidget *window,
                     QObject *parent);

    // The latest search entered in the search box.
    QString LastQuery() const { return m_lastQuery; }

    // Enter in the search box: searches for its text, or warns that it is too short.
    void searchEnter();
    // The box's text at the moment a character key arrives, before the key changes it.
    void searchKeyPress(const QString &textBeforeKey);
    void searchClick();
    void searchDblClick();
    void searchExit();
    void ListSugClick(QTreeWidgetItem *row);
    void Image5Click();
    void LabTryWebClick();

signals:
    // Posts a search request and shows its reply (TForm1::GetSearch), before this returns.
    void searchRequested(const tw::FormFields &fields);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showSuggestions(const QStringList &entries);
    void searchSuggestion(const QString &text);

    TopBar m_top;
    TrackListView *m_listres;
    tw::RecentSearches &m_recent;
    QWidget *m_window;
    QString m_lastQuery;
};
