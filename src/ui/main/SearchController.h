#pragma once
#include <QObject>

class TForm1;
class QTreeWidgetItem;

// The search controls of the main window: the search box (click, double-click, typing, Enter,
// leaving), the suggestions in ListSug, the newest-tracks button Image5 and the web-search link
// LabTryWeb. The search state (RecentSearches, LastQuery, the held reply) stays with the window.
class SearchController : public QObject
{
    Q_OBJECT
public:
    explicit SearchController(TForm1 &form);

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showSuggestions(const QStringList &entries);
    void searchSuggestion(const QString &text);

    TForm1 &m_form;
};
