// Builds a database of SONGS songs (each with one present file, two dances with levels and
// choreographers, one alternative dance) and times read_library() on it.
//
//   bench_library_read [SONGS] [RUNS] [DB_FILE]   defaults 20000, 10 and a temporary file

#include "local/db/local_db.h"
#include "local/library_read.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// The dances go in first because the link rows need their ids. Each statement is prepared once and
// run again for every song, and the commit comes after the last row.
void fill(const QString &db_path, int songs)
{
    init_db(db_path);
    auto db = get_db(db_path);
    QList<qint64> dances;
    // Levels run from 1 to 10 and 37 choreographers share the 400 dances. The list position is the
    // dance's number, which the links below count on.
    for (int i = 0; i < 400; ++i)
        dances << get_or_create_dance(db, QStringLiteral("Dance %1").arg(i), 1 + i % 10,
                                      QStringLiteral("Choreographer %1").arg(i % 37));
    DbStatement song = db.prepare(QStringLiteral("INSERT INTO songs (id, title, artist, album, "
                                                 "bpm, duration_sec) VALUES (?, ?, ?, ?, ?, ?)"));
    DbStatement file = db.prepare(QStringLiteral(
        "INSERT INTO files (id, song_id, local_path, file_format) VALUES (?, ?, ?, 'mp3')"));
    DbStatement link = db.prepare(QStringLiteral(
        "INSERT INTO song_dances (id, song_id, dance_id, dance_order) VALUES (?, ?, ?, ?)"));
    DbStatement alt = db.prepare(
        QStringLiteral("INSERT INTO song_alt_dances (id, song_id, dance_id) VALUES (?, ?, ?)"));
    const auto run = [](DbStatement &statement, const QVariantList &values) {
        // SQLite refuses new values on a statement that has been stepped until it is reset.
        statement.reset();
        statement.bind_all(values);
        statement.step();
    };
    for (int i = 0; i < songs; ++i) {
        const QString id = new_uuid();
        // Multiplying by a prime scatters the titles, so insertion order is not title order: with
        // 20,000 songs the first four are 0, 7919, 15838 and 3757.
        run(song, {id, QStringLiteral("Title %1").arg((i * 7919) % songs),
                   QStringLiteral("Artist %1").arg(i % 1500),
                   QStringLiteral("Album %1").arg(i % 900), 90 + i % 60, 120 + i % 200});
        run(file,
            {new_uuid(), id, QStringLiteral("/music/artist%1/track%2.mp3").arg(i % 1500).arg(i)});
        // Three neighbouring dances, wrapping at the end, so a song never gets the same one twice:
        // song 399 gets 399, 0 and 1.
        run(link, {new_uuid(), id, dances[i % 400], 1});
        run(link, {new_uuid(), id, dances[(i + 1) % 400], 2});
        run(alt, {new_uuid(), id, dances[(i + 2) % 400]});
    }
    db.commit();
}

// CPU time of this thread, which other processes on the machine do not inflate.
double thread_cpu_ms()
{
    // Work done on other threads is not counted. Only the difference between two readings has a
    // meaning.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int songs = args.size() > 1 ? args[1].toInt() : 20000;
    const int runs = args.size() > 2 ? args[2].toInt() : 10;

    QTemporaryDir dir;
    const QString db_path = args.size() > 3 ? args[3] : dir.filePath(QStringLiteral("bench.db"));
    // A file already at DB_FILE is deleted, so never name a library that is to be kept. The new
    // database stays there afterwards, while the temporary one goes with dir.
    QFile::remove(db_path);
    QElapsedTimer timer;
    timer.start();
    fill(db_path, songs);
    std::printf("filled %d songs in %lld ms\n", songs, timer.elapsed());

    const qsizetype listed = read_library(db_path).size();  // warm the page cache
    QList<double> times;
    QList<double> cpu_times;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        const double cpu_start = thread_cpu_ms();
        const QList<SongRecord> library = read_library(db_path);
        // Both readings are taken before library goes out of scope, so freeing the list is not
        // timed.
        times << timer.nsecsElapsed() / 1e6;
        cpu_times << thread_cpu_ms() - cpu_start;
        // Every run must list as many songs as the first read, otherwise the program ends without
        // figures.
        if (library.size() != listed)
            return 1;
    }
    // The two lists are sorted apart, so the wall and CPU medians may come from different runs.
    // With 10 runs the median is index 5, the sixth smallest. At least one run is needed.
    std::sort(times.begin(), times.end());
    std::sort(cpu_times.begin(), cpu_times.end());
    std::printf("read_library: %lld songs, %d runs\n", static_cast<long long>(listed), runs);
    std::printf("  wall: min %.1f ms, median %.1f ms, max %.1f ms\n", times.first(),
                times[times.size() / 2], times.last());
    std::printf("  cpu:  min %.1f ms, median %.1f ms, max %.1f ms\n", cpu_times.first(),
                cpu_times[cpu_times.size() / 2], cpu_times.last());
    return 0;
}
