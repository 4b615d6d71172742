// Library search benchmark: a panel of 50,000 songs (or argv[1]) in the dark theme, at
// the size it has in the main window; each step sets the search text, applies the search
// (the debounce is skipped) and repaints the list synchronously. Prints the median and
// the slowest of several repetitions per step.
#include "library_db.h"
#include "ui/draggable_library_list.h"
#include "ui/library_panel.h"
#include "ui/themes.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;
    apply_theme(&app, true);

    const QList<SongRecord> songs = fixtures::make_library(count);
    LibraryPanel panel;
    panel.resize(900, 640);
    panel.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    panel.load_songs(songs);
    // A large library's rows are made on a worker thread; the searches below are timed on
    // the whole list, so it is waited for.
    while (panel.list()->count() < count && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    panel.list()->viewport()->repaint();
    std::printf("load_songs %d + paint: %lld ms\n", count, static_cast<long long>(timer.elapsed()));

    // Typing "cha", then a rare word, then clearing the field (every row comes back).
    const QStringList steps = {"c", "ch", "cha", "cha cha", "song 4242", "", "mp3", "beginner"};
    const int repetitions = 7;
    double slowest_median = 0;
    double fastest_median = 1e9;
    double worst = 0;
    std::printf("%-12s %8s %10s %10s\n", "search", "rows", "median ms", "max ms");
    for (const QString &text : steps) {
        QList<double> times;
        for (int r = 0; r < repetitions; ++r) {
            panel.search_field()->blockSignals(true);
            panel.search_field()->setText(r % 2 ? QStringLiteral("zzz-none") : QString());
            panel.search_field()->blockSignals(false);
            panel.apply_search();
            QApplication::processEvents();

            panel.search_field()->blockSignals(true);
            panel.search_field()->setText(text);
            panel.search_field()->blockSignals(false);
            timer.restart();
            panel.apply_search();
            panel.list()->viewport()->repaint();
            panel.count_label()->repaint();
            times << timer.nsecsElapsed() / 1e6;
            QApplication::processEvents();
        }
        std::sort(times.begin(), times.end());
        slowest_median = std::max(slowest_median, times.at(times.size() / 2));
        fastest_median = std::min(fastest_median, times.at(times.size() / 2));
        worst = std::max(worst, times.last());
        std::printf("%-12s %8d %10.2f %10.2f\n", qPrintable("\"" + text + "\""),
                    panel.list()->count(), times.at(times.size() / 2), times.last());
    }
    // One line with the watched figures, for a log to be read or searched.
    std::printf("search guard: %d songs, keystroke medians %.2f to %.2f ms (goal at most 5: %s), "
                "worst %.2f ms (goal at most 7: %s)\n",
                count, fastest_median, slowest_median, slowest_median <= 5 ? "met" : "MISSED",
                worst, worst <= 7 ? "met" : "MISSED");
    // Choosing each order of the "Sortér" box: the ranks are made once, then the rows are
    // put in order and repainted; then one search in that order.
    std::printf("%-16s %10s %14s\n", "order", "choose ms", "\"cha\" ms");
    for (int i = panel.sort_box()->count() - 1; i >= 0; --i) {
        panel.search_field()->blockSignals(true);
        panel.search_field()->setText(QString());
        panel.search_field()->blockSignals(false);
        timer.restart();
        panel.sort_box()->setCurrentIndex(i);
        panel.list()->viewport()->repaint();
        const double choose = timer.nsecsElapsed() / 1e6;
        panel.search_field()->blockSignals(true);
        panel.search_field()->setText(QStringLiteral("cha"));
        panel.search_field()->blockSignals(false);
        timer.restart();
        panel.apply_search();
        panel.list()->viewport()->repaint();
        std::printf("%-16s %10.2f %14.2f\n", qPrintable(panel.sort_box()->itemText(i)), choose,
                    timer.nsecsElapsed() / 1e6);
    }
    // An optional second argument saves the panel searched for "boot", dark and light.
    if (argc > 2) {
        const QString prefix = QString::fromLocal8Bit(argv[2]);
        panel.search_field()->setText(QStringLiteral("boot"));
        panel.apply_search();
        panel.list()->setCurrentIndex(panel.list()->model()->index(1, 0));
        panel.grab().save(prefix + QStringLiteral("-dark.png"));
        apply_theme(&app, false);
        panel.grab().save(prefix + QStringLiteral("-light.png"));
    }
    return 0;
}
