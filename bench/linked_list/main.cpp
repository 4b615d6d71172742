// A linked list's costs on the database side.
//
//   bench_linked_list [SONGS] [ENTRIES]   default 20,000 songs and a list of 500 entries
//
// Prints, in milliseconds (median of 5): writing the server's version of the list into the
// local list (every entry looked up by title and artist, a tenth of them unknown here and
// created as songs without a file), and reading the list back as the push sends it. Works in
// a temporary folder.
#include "library_db.h"
#include "local/db/local_db.h"
#include "local/sync_pull_ops.h"
#include "local/sync_push_ops.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median_ms(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int songs = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int entries = argc > 2 ? std::atoi(argv[2]) : 500;
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("local.db"));
    init_db(db);
    QList<SongRecord> library = fixtures::make_library(songs);
    fixtures::store_library(db, library);
    {
        DbConnection connection(db, 10000, true, false);
        connection.execute(QStringLiteral("INSERT INTO playlists (id, name, api_project_id, "
                                          "is_linked, server_permission) "
                                          "VALUES ('L', 'Linket', 'srv-1', 1, 'edit')"));
        connection.commit();
    }

    QJsonArray server;
    for (int i = 0; i < entries; ++i) {
        const SongRecord &song = library.at((i * 37) % library.size());
        const bool unknown = i % 10 == 9;
        server.append(QJsonObject{
            {QStringLiteral("title"), unknown ? QStringLiteral("Ukendt %1").arg(i) : song.title},
            {QStringLiteral("artist"), song.artist},
            {QStringLiteral("status"), i < entries / 3 ? QStringLiteral("played") : QString()},
            {QStringLiteral("is_workshop"), i % 7 == 0},
        });
    }

    const double write_ms = median_ms(
        5, [&] { sync_pull_ops::apply_linked_playlist(QStringLiteral("L"), server, db); });
    qsizetype sent = 0;
    const double read_ms = median_ms(5, [&] {
        sent = sync_push_ops::linked_playlist_songs(QStringLiteral("L"), db).songs.size();
    });
    std::printf("songs %d, entries %d (sent back %lld)\n", songs, entries,
                static_cast<long long>(sent));
    std::printf("server's version written: %.1f ms\n", write_ms);
    std::printf("list read for the push:   %.1f ms\n", read_ms);
    return 0;
}
