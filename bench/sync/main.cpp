// The synchronisation's costs with a large catalogue.
//
//   bench_sync [SONGS] [LISTS]   default 20,000 songs and 50 lists that hold every song once
//   bench_sync merge ENTRIES [LISTS] [ARTISTS] [without-index]
//       only the merge of a pull answer whose own lists hold ENTRIES entries of as many songs
//       (default 50 lists, 400 artists); "without-index" drops the title-and-artist index
//       first, to show what the look-up by title and artist costs without it
//
// Prints, in milliseconds: the push body build (median of 5), the first push-and-pull against
// the stand-in on loopback (re-keys every song), a second one (nothing to re-key), the merge
// of that pull answer alone (median of 3), and the merge of the same answer into a second
// database whose songs have other ids (matched by acoustid, title and artist); then the peak
// resident memory of this process. The stand-in runs in a child process of its own
// (`bench_sync serve`), as the real service would, so its copies are not counted.
// The merge mode times that answer into an empty database (every song new), the same answer
// again (every song found by its id, every list rewritten) and into a database that holds the
// songs under other ids (found by acoustid, mbid or title and artist).
// Works in a temporary folder.
#include "local/db/local_db.h"
#include "local/sync_pull_ops.h"
#include "local/sync_push_ops.h"
#include "online/sync_manager.h"
#include "support/library_db.h"
#include "support/stand_in_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {

long peak_rss_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// CPU time of this thread or of the whole process (the run's worker threads), in ms: the
// machine is shared, so wall time alone says little.
double cpu_ms(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The catalogue, half of it with an acoustid, and the lists.
void make_catalogue(const QString &db, int songs, int lists)
{
    QList<SongRecord> records = fixtures::make_library(songs);
    fixtures::store_library(db, records);
    DbConnection connection(db, 10000, true, false);
    connection.execute(QStringLiteral("UPDATE songs SET acoustid = 'ac-' || title || '-' || artist "
                                      "WHERE rowid % 2 = 0"));
    DbStatement list =
        connection.prepare(QStringLiteral("INSERT INTO playlists (id, name) VALUES (?, ?)"));
    DbStatement entry = connection.prepare(QStringLiteral(
        "INSERT INTO playlist_songs (id, playlist_id, song_id, file_id, position, status) "
        "VALUES (?, ?, ?, ?, ?, 'pending')"));
    const int per_list = lists > 0 ? std::max(1, songs / lists) : 0;
    for (int l = 0; l < lists; ++l) {
        const QString id = new_uuid();
        list.reset();
        list.bind_all({id, QStringLiteral("Liste %1").arg(l + 1)});
        list.step();
        for (int i = 0; i < per_list && l * per_list + i < records.size(); ++i) {
            const SongRecord &song = records.at(l * per_list + i);
            entry.reset();
            entry.bind_all({new_uuid(), id, song.id, song.file_id, i + 1});
            entry.step();
        }
    }
    connection.commit();
}

struct Timed {
    double ms = 0;
    double cpu_ms = 0;
    std::optional<SyncResult> result;
    QString error;
};

Timed push_and_pull(SyncManager &manager)
{
    Timed timed;
    bool ended = false;
    QElapsedTimer clock;
    clock.start();
    const double cpu = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
    manager.push_and_pull(
        [&](const SyncResult &result) {
            timed.result = result;
            ended = true;
        },
        [&](const QString &error) {
            timed.error = error;
            ended = true;
        });
    if (!QTest::qWaitFor([&] { return ended; }, 600000))
        timed.error = QStringLiteral("no end within 10 minutes");
    timed.ms = double(clock.nsecsElapsed()) / 1e6;
    timed.cpu_ms = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    return timed;
}

// A pull answer as the service gives a user whose own lists hold `entries` entries of as many
// different songs: a third with an mbid, half with an acoustid, by `artists` artists.
QJsonObject pull_answer(int entries, int lists, int artists)
{
    QJsonArray own;
    const int per_list = std::max(1, entries / std::max(1, lists));
    for (int first = 0, l = 0; first < entries; first += per_list, ++l) {
        QJsonArray songs;
        for (int i = first; i < std::min(entries, first + per_list); ++i) {
            songs.append(QJsonObject{
                {QStringLiteral("song_id"), QStringLiteral("srv-%1").arg(i)},
                {QStringLiteral("title"), QStringLiteral("Song %1").arg(i)},
                {QStringLiteral("artist"), QStringLiteral("Artist %1").arg(i % artists)},
                {QStringLiteral("mbid"), i % 3 == 0 ? QStringLiteral("mbid-%1").arg(i) : QString()},
                {QStringLiteral("acoustid"),
                 i % 2 == 0 ? QStringLiteral("ac-%1").arg(i) : QString()},
                {QStringLiteral("status"), QStringLiteral("pending")},
                {QStringLiteral("is_workshop"), i % 10 == 0},
                {QStringLiteral("dance_override"), QString()},
                {QStringLiteral("bpm"), 90 + i % 60},
                {QStringLiteral("duration_sec"), 150 + i % 120}});
        }
        own.append(QJsonObject{{QStringLiteral("server_id"), QStringLiteral("pl-%1").arg(l)},
                               {QStringLiteral("name"), QStringLiteral("Liste %1").arg(l + 1)},
                               {QStringLiteral("songs"), songs}});
    }
    return {{QStringLiteral("my_playlists"), own}};
}

// The answer's songs stored under local ids, each with a present file.
void store_songs_of(const QString &db, const QJsonObject &answer)
{
    init_db(db);
    DbConnection connection(db, 10000, true, false);
    DbStatement song = connection.prepare(
        QStringLiteral("INSERT INTO songs (id, title, artist, mbid, acoustid) VALUES (?, ?, ?, "
                       "nullif(?, ''), nullif(?, ''))"));
    DbStatement file = connection.prepare(
        QStringLiteral("INSERT INTO files (id, song_id, local_path) VALUES (?, ?, ?)"));
    const QJsonArray lists = answer.value(QLatin1String("my_playlists")).toArray();
    for (const QJsonValue &list : lists) {
        const QJsonArray songs = list[QLatin1String("songs")].toArray();
        for (const QJsonValue &entry : songs) {
            const QString id = new_uuid();
            song.reset();
            song.bind_all({id, entry[QLatin1String("title")].toString(),
                           entry[QLatin1String("artist")].toString(),
                           entry[QLatin1String("mbid")].toString(),
                           entry[QLatin1String("acoustid")].toString()});
            song.step();
            file.reset();
            file.bind_all({new_uuid(), id, QStringLiteral("/music/%1.mp3").arg(id)});
            file.step();
        }
    }
    connection.commit();
}

double timed_merge(const QString &db, const QJsonObject &answer, double *cpu)
{
    QElapsedTimer clock;
    clock.start();
    const double start_cpu = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    sync_pull_ops::apply_pull(answer, db);
    *cpu = cpu_ms(CLOCK_THREAD_CPUTIME_ID) - start_cpu;
    return double(clock.nsecsElapsed()) / 1e6;
}

int merge_only(int entries, int lists, int artists, bool without_index)
{
    QTemporaryDir dir;
    const QJsonObject answer = pull_answer(entries, lists, std::max(1, artists));
    const QString fresh = dir.filePath(QStringLiteral("fresh.db"));
    const QString other = dir.filePath(QStringLiteral("other.db"));
    init_db(fresh);
    store_songs_of(other, answer);
    if (without_index) {
        for (const QString &db : {fresh, other}) {
            DbConnection connection(db, 10000, true, false);
            connection.execute_script(
                QStringLiteral("DROP INDEX IF EXISTS idx_songs_title_artist"));
        }
    }
    std::printf(
        "merge of %d entries in %lld lists, %d artists%s\n", entries,
        static_cast<long long>(answer.value(QLatin1String("my_playlists")).toArray().size()),
        std::max(1, artists), without_index ? ", without the title-and-artist index" : "");
    double cpu = 0;
    double ms = timed_merge(fresh, answer, &cpu);
    std::printf("into an empty database (every song new): %.0f ms wall, %.0f ms CPU\n", ms, cpu);
    ms = timed_merge(fresh, answer, &cpu);
    std::printf("the same answer again (songs found by id): %.0f ms wall, %.0f ms CPU\n", ms, cpu);
    ms = timed_merge(other, answer, &cpu);
    std::printf("into a database with other song ids: %.0f ms wall, %.0f ms CPU\n", ms, cpu);
    std::printf("peak resident memory: %ld MB\n", peak_rss_mb());
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0) {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        std::printf("%s %s\n", qUtf8Printable(service.url()), qUtf8Printable(token));
        std::fflush(stdout);
        return app.exec();
    }
    if (argc > 2 && std::strcmp(argv[1], "merge") == 0)
        return merge_only(std::atoi(argv[2]), argc > 3 ? std::atoi(argv[3]) : 50,
                          argc > 4 ? std::atoi(argv[4]) : 400,
                          argc > 5 && std::strcmp(argv[5], "without-index") == 0);
    const int songs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 20000;
    const int lists = argc > 2 ? std::atoi(argv[2]) : 50;
    if (argc > 4 && std::strcmp(argv[1], "make") == 0) {
        init_db(QString::fromLocal8Bit(argv[2]));
        make_catalogue(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
        return 0;
    }
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("a.db"));
    const QString other = dir.filePath(QStringLiteral("b.db"));
    // Made by child processes, so that the memory figure is the synchronisation's alone.
    for (const auto &[path, count] : {std::pair{db, lists}, std::pair{other, 0}}) {
        if (QProcess::execute(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("make"), path, QString::number(songs),
                               QString::number(count)}) != 0)
            return 1;
    }
    std::printf("catalogue: %d songs, %d lists\n", songs, lists);

    std::vector<double> builds;
    std::vector<double> build_cpu;
    qsizetype body_songs = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        const QJsonObject body = sync_push_ops::build_push_payload(db);
        builds.push_back(double(clock.nsecsElapsed()) / 1e6);
        build_cpu.push_back(cpu_ms(CLOCK_THREAD_CPUTIME_ID) - cpu);
        body_songs = body.value(QLatin1String("songs")).toArray().size();
    }
    std::printf("push body build: %.0f ms wall, %.0f ms CPU (medians of 5, %lld songs), "
                "peak so far %ld MB\n",
                median(builds), median(build_cpu), static_cast<long long>(body_songs),
                peak_rss_mb());

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serve")});
    if (!server.waitForReadyRead(20000)) {
        std::fputs("the stand-in did not start\n", stderr);
        return 1;
    }
    const QStringList address =
        QString::fromUtf8(server.readLine()).trimmed().split(QLatin1Char(' '));
    SyncManager manager(address.value(0), address.value(1), db);
    Timed first = push_and_pull(manager);
    if (!first.result) {
        std::fprintf(stderr, "push-and-pull failed: %s\n", qUtf8Printable(first.error));
        return 1;
    }
    std::printf("first push-and-pull: %.0f ms wall, %.0f ms client CPU (%lld songs re-keyed), "
                "peak so far %ld MB\n",
                first.ms, first.cpu_ms, static_cast<long long>(first.result->song_id_map.size()),
                peak_rss_mb());
    // A caller keeps one result at a time.
    first.result.reset();
    const Timed second = push_and_pull(manager);
    if (!second.result)
        return 1;
    qsizetype entries = 0;
    const QJsonArray own = second.result->pull.value(QLatin1String("my_playlists")).toArray();
    for (const QJsonValue &list : own)
        entries += list[QLatin1String("songs")].toArray().size();
    std::printf("second push-and-pull: %.0f ms wall, %.0f ms client CPU (pull: %lld lists, %lld "
                "entries, %lld tags, %lld community rows)\n",
                second.ms, second.cpu_ms, static_cast<long long>(own.size()),
                static_cast<long long>(entries),
                static_cast<long long>(
                    second.result->pull.value(QLatin1String("song_tags")).toArray().size()),
                static_cast<long long>(
                    second.result->pull.value(QLatin1String("community_alts")).toArray().size()));

    std::vector<double> merges;
    std::vector<double> merge_cpu;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        sync_pull_ops::apply_pull(second.result->pull, db);
        merges.push_back(double(clock.nsecsElapsed()) / 1e6);
        merge_cpu.push_back(cpu_ms(CLOCK_THREAD_CPUTIME_ID) - cpu);
    }
    std::printf("merge of the pull: %.0f ms wall, %.0f ms CPU (medians of 3)\n", median(merges),
                median(merge_cpu));

    QElapsedTimer clock;
    clock.start();
    const double cpu = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    sync_pull_ops::apply_pull(second.result->pull, other);
    std::printf("merge into a database with other song ids: %.0f ms wall, %.0f ms CPU\n",
                double(clock.nsecsElapsed()) / 1e6, cpu_ms(CLOCK_THREAD_CPUTIME_ID) - cpu);
    std::printf("peak resident memory (without the stand-in): %ld MB\n", peak_rss_mb());
    server.kill();
    server.waitForFinished();
    return 0;
}
