// Time of one suggestion query, as the tag editor and the pickers run it after each pause in
// typing, over a dance table of the given size (20,000 by default) in a temporary database:
//
//   bench_dance_suggestions [DANCES]
//
// prints the mean time per query for a few typed texts, by name only and with choreographers.
#include "local/db/local_db.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    QTemporaryDir dir;
    const QString db_path = dir.filePath(QStringLiteral("local.db"));
    init_db(db_path);
    const QStringList words{QStringLiteral("Cha"),     QStringLiteral("Åben"),
                            QStringLiteral("Øresund"), QStringLiteral("Boot"),
                            QStringLiteral("Waltz"),   QStringLiteral("Shuffle"),
                            QStringLiteral("Ærø"),     QStringLiteral("Stomp")};
    get_db(db_path, [&](DbConnection &db) {
        for (int i = 0; i < count; ++i)
            get_or_create_dance(db,
                                words[i % words.size()] + QStringLiteral(" ") +
                                    words[(i / words.size()) % words.size()] +
                                    QStringLiteral(" %1").arg(i),
                                std::nullopt, QStringLiteral("Koreograf %1").arg(i % 500));
        db.commit();
    });
    std::printf("%d dances\n", count);
    // A first round settles the fresh file (its write-ahead log is folded in by then); the
    // second is the one printed.
    for (int i = 0; i < 400; ++i)
        get_dance_suggestions(QString(), 15, db_path);
    for (const bool choreographers : {false, true}) {
        for (const QString &typed : {QString(), QStringLiteral("c"), QStringLiteral("å"),
                                     QStringLiteral("øresund s"), QStringLiteral("zz")}) {
            constexpr int RUNS = 200;
            QElapsedTimer timer;
            timer.start();
            qsizetype found = 0;
            for (int run = 0; run < RUNS; ++run)
                found += choreographers
                             ? get_dance_suggestions_with_choreographers(typed, 15, db_path).size()
                             : get_dance_suggestions(typed, 15, db_path).size();
            std::printf("%-18s %-10s %7.3f ms per query (%lld rows)\n",
                        choreographers ? "with choreographers" : "names",
                        qUtf8Printable(QStringLiteral("\"%1\"").arg(typed)),
                        double(timer.nsecsElapsed()) / 1e6 / RUNS, (long long)(found / RUNS));
        }
    }
    return 0;
}
