/*
 * Runs the search box through an event filter on it: Enter searches, character keys refresh
 * suggestions from the recent searches, a left click removes the placeholder, a double-click lists
 * every recent search and leaving the box restores the placeholder. No search is made here:
 * searchEnter records the text and emits searchRequested, which the window answers before the emit
 * returns. Suggestions live in ListSug inside ScrollSuggestions, shown by bringing that panel to
 * the front and hidden by sending it back. m_lastQuery keeps the last entered text for the
 * web-search link.
 */
#include "ui/main/SearchController.h"

#include "service/Settings.h"
#include "service/WebGet.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>

namespace {

// Put in an empty box on leaving it; a click clears the box only when its text equals this
// exactly.
const QString Placeholder = QStringLiteral("Search");

// Keys that type a character into the box (Backspace counts).
bool typesCharacter(const QKeyEvent *key)
{
    // Backspace carries no printable text but still changes the box, so it refreshes suggestions
    // too.
    if (key->key() == Qt::Key_Backspace)
        return true;
    const QString text = key->text();
    // Keys such as arrows or Tab give empty or non-printable text and leave the suggestions alone.
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

SearchController::SearchController(const TopBar &top, TrackListView *listres, tw::RecentSearches &recent,
                                   QWidget *window, QObject *parent)
    : QObject(parent), m_top(top), m_listres(listres), m_recent(recent), m_window(window)
{
    // The filter sees the box's events before the QLineEdit handles them, which is why a key's
    // handler gets the text as it was before the key.
    top.search->installEventFilter(this);
    connect(top.ListSug, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *row) { ListSugClick(row); });
    connect(top.Image5, &ImageBox::clicked, this, &SearchController::Image5Click);
    connect(top.LabTryWeb, &LinkLabel::clicked, this, &SearchController::LabTryWebClick);
}

bool SearchController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_top.search)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            searchEnter();
            // Consumed, so the line edit never handles Enter itself.
            return true;
        }
        // Returning false afterwards lets the key still reach the box and change its text.
        if (typesCharacter(key))
            searchKeyPress(m_top.search->text());
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            searchClick();
        return false;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            searchDblClick();
        return false;
    case QEvent::FocusOut: {
        // Leaving the box means the focus going to another control; a message box or another
        // window taking over is not leaving it.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Any other reason, such as Tab or a click on another control, counts as leaving.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            searchExit();
        return false;
    }
    default:
        return false;
    }
}

void SearchController::searchEnter()
{
    // Suggestions are hidden even when the query is then refused.
    SendToBack(m_top.ScrollSuggestions);
    const QString text = m_top.search->text();
    // A refused query stays in the box and is neither recorded nor sent.
    if (tw::IsQueryTooShort(text)) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Warning"), QStringLiteral("Search query too short"),
                        QMessageBox::Ok, m_window);
        box.exec();
        return;
    }
    const tw::FormFields fields{{"search", text}};
    // Recorded before the request, so a search whose request fails still appears among the recent
    // searches.
    m_recent.Append(text);
    emit searchRequested(fields);
    m_lastQuery = text;
    BringToFront(m_listres);
    m_top.search->clear();
}

void SearchController::searchKeyPress(const QString &textBeforeKey)
{
    // No value means leave ListSug as it is; an empty list clears it without bringing the panel
    // forward.
    const std::optional<QStringList> matches = tw::SuggestionsWhileTyping(textBeforeKey, m_recent);
    if (!matches)
        return;
    m_top.ListSug->clear();
    if (!matches->isEmpty())
        showSuggestions(*matches);
}

void SearchController::searchClick()
{
    if (m_top.search->text() == Placeholder)
        m_top.search->clear();
    BringToFront(m_listres);
}

void SearchController::searchDblClick()
{
    m_top.ListSug->clear();
    showSuggestions(m_recent.Entries());
}

void SearchController::searchExit()
{
    if (m_top.search->text().isEmpty())
        m_top.search->setText(Placeholder);
    SendToBack(m_top.ScrollSuggestions);
}

void SearchController::ListSugClick(QTreeWidgetItem *row)
{
    // Ignores a click on empty space and a click that leaves the row unselected.
    if (!row || !row->isSelected())
        return;
    // Clearing ListSug deletes the row, so the rest runs once the list has finished the click.
    QMetaObject::invokeMethod(
        this, [this, text = row->text(0)] { searchSuggestion(text); }, Qt::QueuedConnection);
}

void SearchController::searchSuggestion(const QString &text)
{
    m_top.search->setText(text);
    SendToBack(m_top.ScrollSuggestions);
    m_top.ListSug->clear();
    // Goes through searchEnter, so a suggestion meets the same length check and is recorded again.
    searchEnter();
}

void SearchController::Image5Click()
{
    BringToFront(m_listres);
    // A fixed query: no length check, no entry in the recent searches and m_lastQuery unchanged.
    emit searchRequested({{"search", QStringLiteral("/new")}});
}

void SearchController::LabTryWebClick()
{
    // Before any search m_lastQuery is empty, and the address is built with an empty query.
    tw::OpenWebPage(tw::WebSearchAddress(tw::WebSearchRoot(), m_lastQuery));
    SendToBack(m_top.LabTryWeb);
}

void SearchController::showSuggestions(const QStringList &entries)
{
    QList<QTreeWidgetItem *> rows;
    rows.reserve(entries.size());
    for (const QString &entry : entries)
        rows << new CollatedRow(QStringList{entry});
    m_top.ListSug->addTopLevelItems(rows);
    // Sorted on column 0 whatever order the entries came in.
    m_top.ListSug->sortItems(0, Qt::AscendingOrder);
    BringToFront(m_top.ScrollSuggestions);
}
