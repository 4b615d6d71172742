// Builds a library of SONGS songs (one present file each) and a playlist of ENTRIES entries as
// other players write them: absolute paths, Windows paths of a moved library (matched by file
// name), paths in other upper and lower case, and missing files known only by #EXTINF's
// artist and title. Times reading, matching and saving the import as a named list.
//
//   bench_playlist_import [SONGS] [ENTRIES] [RUNS]   defaults 20000, 2000 and 5

#include "local/db/local_db.h"
#include "local/playlist_import.h"
#include "local/songs_ops.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

QString path_of(int i)
{
    return QStringLiteral("/music/artist%1/track%2.mp3").arg(i % 1500).arg(i);
}

void fill(const QString &db_path, int songs)
{
    init_db(db_path);
    auto db = get_db(db_path);
    DbStatement song = db.prepare(QStringLiteral("INSERT INTO songs (id, title, artist, album, "
                                                 "bpm, duration_sec) VALUES (?, ?, ?, ?, ?, ?)"));
    DbStatement file = db.prepare(QStringLiteral(
        "INSERT INTO files (id, song_id, local_path, file_format) VALUES (?, ?, ?, 'mp3')"));
    const auto run = [](DbStatement &statement, const QVariantList &values) {
        statement.reset();
        statement.bind_all(values);
        statement.step();
    };
    for (int i = 0; i < songs; ++i) {
        const QString id = new_uuid();
        run(song, {id, QStringLiteral("Title %1").arg(i), QStringLiteral("Artist %1").arg(i % 1500),
                   QStringLiteral("Album %1").arg(i % 900), 90 + i % 60, 120 + i % 200});
        run(file, {new_uuid(), id, path_of(i)});
    }
    db.commit();
}

QByteArray playlist(int songs, int entries)
{
    QString text = QStringLiteral("#EXTM3U\n");
    for (int n = 0; n < entries; ++n) {
        const int i = (n * 7919) % songs;
        text += QStringLiteral("#EXTINF:%1,Artist %2 - Title %3\n")
                    .arg(120 + i % 200)
                    .arg(i % 1500)
                    .arg(i);
        switch (n % 4) {
        case 0:
            text += path_of(i);
            break;
        case 1:  // the library moved from a Windows machine
            text += QStringLiteral("D:\\Musik\\artist%1\\track%2.mp3").arg(i % 1500).arg(i);
            break;
        case 2:
            text += path_of(i).toUpper();
            break;
        default:  // gone; only the title tells
            text += QStringLiteral("/old/disk/%1.mp3").arg(n);
        }
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

double thread_cpu_ms()
{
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
    const int entries = args.size() > 2 ? args[2].toInt() : 2000;
    const int runs = args.size() > 3 ? args[3].toInt() : 5;

    QTemporaryDir dir;
    const QString db_path = dir.filePath(QStringLiteral("bench.db"));
    const QString list_path = dir.filePath(QStringLiteral("list.m3u"));
    fill(db_path, songs);
    QFile list(list_path);
    if (!list.open(QIODevice::WriteOnly))
        return 1;
    list.write(playlist(songs, entries));
    list.close();

    QList<double> times;
    QList<double> cpu_times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        const double cpu_start = thread_cpu_ms();
        const PlaylistImport result =
            match_playlist(read_playlist_file(list_path), list_path, db_path);
        save_imported_playlist(QStringLiteral("Bench %1").arg(r), result, db_path);
        times << timer.nsecsElapsed() / 1e6;
        cpu_times << thread_cpu_ms() - cpu_start;
        if (result.matched != entries) {
            std::fprintf(stderr, "matched %d of %d\n", result.matched, entries);
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu_times.begin(), cpu_times.end());
    std::printf("import of %d entries against %d songs (read, match, save): median %.1f ms wall, "
                "%.1f ms CPU; worst %.1f ms wall\n",
                entries, songs, times[times.size() / 2], cpu_times[cpu_times.size() / 2],
                times.last());
    return 0;
}
