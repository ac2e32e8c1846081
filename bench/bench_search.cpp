// A search reply of 1025 track groups, from the moment the POST returns to every row in listres
// and the list painted: splitting the body into lines, the summary, the rows and entries, one paint.
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_search [rounds]
#include "TrackReplyText.h"
#include "HttpFixture.h"
#include "service/PostClient.h"
#include "service/Settings.h"
#include "ui/main/TForm1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A missing, zero or non-numeric argument gives at least one round, and 50 rounds when none is
    // given.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 50;

    tw::test::HttpFixture service;
    service.route("/TWfiles/search.php",
                  tw::test::ScriptedReply::text(tw::test::SearchReplyText("1025 found", tw::test::NumberedTracks(1025))));
    // The variable is set after the fixture has its root and before the form is built and the
    // first POST is sent.
    qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service.root()));
    QTemporaryDir folder;
    tw::SetAppFolder(folder.path());

    TForm1 form;
    form.show();
    QApplication::processEvents();

    tw::PostClient client(tw::PostClient::Redirects::Follow);
    std::vector<double> ms;
    // The POST itself stays outside the timed span. Only the handling of the reply's lines and one
    // paint are measured.
    for (int i = 0; i < rounds; ++i) {
        const tw::PostClient::Reply reply = client.post(tw::ScriptUrl("search.php"), {{"search", "everything"}});
        if (!reply.ok) {
            std::fprintf(stderr, "POST failed: %s\n", qPrintable(reply.errorText));
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        form.ShowSearchReply(reply.lines());
        // repaint paints at once rather than scheduling it, so the painting falls inside the timed
        // span.
        form.listres->viewport()->repaint();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Both the list's top-level rows and the form's own count must be 1025, or the run stops
        // with status 1.
        if (form.listres->topLevelItemCount() != 1025 || form.ResultCount() != 1025) {
            std::fprintf(stderr, "expected 1025 rows, got %d\n", form.listres->topLevelItemCount());
            return 1;
        }
        // Events left over from this round are handled here, outside the clock, so they do not
        // land in the next round's time.
        QApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    // The median is taken at index size/2; with 50 rounds that is index 25, the upper of the two
    // middle values.
    std::printf("search reply of 1025 groups, POST returned -> all rows in listres and painted (%d rounds):\n"
                "  median %.2f ms, min %.2f ms, max %.2f ms\n",
                rounds, ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}
