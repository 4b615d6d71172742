// The import's result dialog for a playlist of ENTRIES entries of which none was found (the
// longest list it shows): the time from building it to its first paint on screen.
//
//   QT_QPA_PLATFORM=offscreen bench_import_dialog [ENTRIES] [RUNS]   defaults 20000 and 5

#include "local/playlist_import.h"
#include "ui/playlist/import_result_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int entries = args.size() > 1 ? args[1].toInt() : MAX_PLAYLIST_ENTRIES;
    const int runs = args.size() > 2 ? args[2].toInt() : 5;

    PlaylistImport result;
    result.name = QStringLiteral("Fredag");
    for (int i = 0; i < entries; ++i) {
        ImportLine line;
        line.item.location =
            QStringLiteral("C:\\Music\\Artist %1\\Track %2.mp3").arg(i % 700).arg(i);
        line.item.title = QStringLiteral("Track %1").arg(i);
        line.path = QStringLiteral("C:/Music/Artist %1/Track %2.mp3").arg(i % 700).arg(i);
        line.how = ImportMatch::NotFound;
        result.lines << line;
    }

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        ImportResultDialog dialog(result, ImportResultDialog::Target::DanceList);
        dialog.show();
        QCoreApplication::processEvents();
        dialog.repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("result dialog, %d unmatched entries: median %.1f ms, worst %.1f ms (%d runs)\n",
                entries, times[times.size() / 2], times.back(), runs);
    return 0;
}
