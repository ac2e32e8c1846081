#include "ui/main/SearchController.h"

#include "catalogue/RecentSearches.h"
#include "service/Settings.h"
#include "service/WebGet.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>

namespace {

const QString Placeholder = QStringLiteral("Search");

// Keys that type a character into the box (Backspace counts).
bool typesCharacter(const QKeyEvent *key)
{
    if (key->key() == Qt::Key_Backspace)
        return true;
    const QString text = key->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

SearchController::SearchController(TForm1 &form) : QObject(&form), m_form(form)
{
    form.search->installEventFilter(this);
    connect(form.ListSug, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *row) { ListSugClick(row); });
    connect(form.Image5, &ImageBox::clicked, this, &SearchController::Image5Click);
    connect(form.LabTryWeb, &LinkLabel::clicked, this, &SearchController::LabTryWebClick);
}

bool SearchController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_form.search)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            searchEnter();
            return true;
        }
        if (typesCharacter(key))
            searchKeyPress(m_form.search->text());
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
    TForm1::SendToBack(m_form.ScrollSuggestions);
    const QString text = m_form.search->text();
    if (tw::IsQueryTooShort(text)) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Warning"), QStringLiteral("Search query too short"),
                        QMessageBox::Ok, &m_form);
        box.exec();
        return;
    }
    const tw::FormFields fields{{"search", text}};
    m_form.RecentSearches.Append(text);
    m_form.GetSearch(fields);
    m_form.LastQuery = text;
    TForm1::BringToFront(m_form.listres);
    m_form.search->clear();
}

void SearchController::searchKeyPress(const QString &textBeforeKey)
{
    const std::optional<QStringList> matches = tw::SuggestionsWhileTyping(textBeforeKey, m_form.RecentSearches);
    if (!matches)
        return;
    m_form.ListSug->clear();
    if (!matches->isEmpty())
        showSuggestions(*matches);
}

void SearchController::searchClick()
{
    if (m_form.search->text() == Placeholder)
        m_form.search->clear();
    TForm1::BringToFront(m_form.listres);
}

void SearchController::searchDblClick()
{
    m_form.ListSug->clear();
    showSuggestions(m_form.RecentSearches.Entries());
}

void SearchController::searchExit()
{
    if (m_form.search->text().isEmpty())
        m_form.search->setText(Placeholder);
    TForm1::SendToBack(m_form.ScrollSuggestions);
}

void SearchController::ListSugClick(QTreeWidgetItem *row)
{
    if (!row || !row->isSelected())
        return;
    // Clearing ListSug deletes the row, so the rest runs once the list has finished the click.
    QMetaObject::invokeMethod(
        this, [this, text = row->text(0)] { searchSuggestion(text); }, Qt::QueuedConnection);
}

void SearchController::searchSuggestion(const QString &text)
{
    m_form.search->setText(text);
    TForm1::SendToBack(m_form.ScrollSuggestions);
    m_form.ListSug->clear();
    searchEnter();
}

void SearchController::Image5Click()
{
    TForm1::BringToFront(m_form.listres);
    m_form.GetSearch({{"search", QStringLiteral("/new")}});
}

void SearchController::LabTryWebClick()
{
    tw::OpenWebPage(tw::WebSearchAddress(tw::WebSearchRoot(), m_form.LastQuery));
    TForm1::SendToBack(m_form.LabTryWeb);
}

void SearchController::showSuggestions(const QStringList &entries)
{
    QList<QTreeWidgetItem *> rows;
    rows.reserve(entries.size());
    for (const QString &entry : entries)
        rows << new CollatedRow(QStringList{entry});
    m_form.ListSug->addTopLevelItems(rows);
    m_form.ListSug->sortItems(0, Qt::AscendingOrder);
    TForm1::BringToFront(m_form.ScrollSuggestions);
}
