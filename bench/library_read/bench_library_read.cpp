// Builds a database of SONGS songs (each with one present file, two dances with levels and
// choreographers, one alternative dance) and times read_library() on it.
//
//   bench_library_read [SONGS] [RUNS]     defaults 20000 and 10

#include "local/library_read.h"
#include "local/local_db.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

void fill(const QString &db_path, int songs)
{
    init_db(db_path);
    auto db = get_db(db_path);
    QList<qint64> dances;
    for (int i = 0; i < 400; ++i)
        dances << get_or_create_dance(QStringLiteral("Dance %1").arg(i), 1 + i % 10, db,
                                      QStringLiteral("Choreographer %1").arg(i % 37));
    DbStatement song = db.prepare(QStringLiteral(
        "INSERT INTO songs (id, title, artist, album, bpm, duration_sec) VALUES (?, ?, ?, ?, ?, ?)"));
    DbStatement file = db.prepare(QStringLiteral(
        "INSERT INTO files (id, song_id, local_path, file_format) VALUES (?, ?, ?, 'mp3')"));
    DbStatement link = db.prepare(QStringLiteral(
        "INSERT INTO song_dances (id, song_id, dance_id, dance_order) VALUES (?, ?, ?, ?)"));
    DbStatement alt = db.prepare(
        QStringLiteral("INSERT INTO song_alt_dances (id, song_id, dance_id) VALUES (?, ?, ?)"));
    const auto run = [](DbStatement &statement, const QVariantList &values) {
        statement.reset();
        statement.bind_all(values);
        statement.step();
    };
    for (int i = 0; i < songs; ++i) {
        const QString id = new_uuid();
        run(song, {id, QStringLiteral("Title %1").arg((i * 7919) % songs),
                   QStringLiteral("Artist %1").arg(i % 1500), QStringLiteral("Album %1").arg(i % 900),
                   90 + i % 60, 120 + i % 200});
        run(file, {new_uuid(), id, QStringLiteral("/music/artist%1/track%2.mp3").arg(i % 1500).arg(i)});
        run(link, {new_uuid(), id, dances[i % 400], 1});
        run(link, {new_uuid(), id, dances[(i + 1) % 400], 2});
        run(alt, {new_uuid(), id, dances[(i + 2) % 400]});
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int songs = args.size() > 1 ? args[1].toInt() : 20000;
    const int runs = args.size() > 2 ? args[2].toInt() : 10;

    QTemporaryDir dir;
    const QString db_path = dir.filePath(QStringLiteral("bench.db"));
    QElapsedTimer timer;
    timer.start();
    fill(db_path, songs);
    std::printf("filled %d songs in %lld ms\n", songs, timer.elapsed());

    const qsizetype listed = read_library(db_path).size();  // warm the page cache
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        const QList<SongRecord> library = read_library(db_path);
        times << timer.nsecsElapsed() / 1e6;
        if (library.size() != listed)
            return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("read_library: %lld songs, %d runs: min %.1f ms, median %.1f ms, max %.1f ms\n",
                static_cast<long long>(listed), runs, times.first(), times[times.size() / 2],
                times.last());
    return 0;
}
