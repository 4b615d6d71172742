/*
 * Runs pairs of competing callers against a fresh database and compares what they leave behind
 * with the result of running them one after the other. A table of cases supplies the setup, the
 * operation and a text summary of the outcome; each data row picks a case by name and states the
 * expected summary. The two threads meet through one shared object holding two flags, which a
 * SQLite trace callback sets and waits on. A thread must take its role before it opens a
 * connection, because the role is read when the connection is created.
 */
#include "local/db/local_db.h"

#include <QTemporaryDir>
#include <QtTest>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sqlite3.h>
#include <thread>

// Two callers run the same look-up-then-write operation on one database, one thread each,
// in the order that breaks an operation whose look-up and write are not one transaction:
// the first caller ("leader") is held just before its first write, the second ("follower")
// starts only then, and the leader goes on once the follower has begun a transaction of its
// own (or has finished). Each connection a thread opens is traced through an automatic
// SQLite extension, so the operations run unchanged, on their own connections.

namespace {

// None is what the main thread keeps, so the connections for setup and for reading the outcome are
// not traced.
enum class Role { None, Leader, Follower };

thread_local Role t_role = Role::None;

// Meeting point of the two threads. Both flags start false, are only ever set to true, and are
// read and written under the mutex. Each data row makes a new one.
struct Interleaving {
    std::mutex mutex;
    std::condition_variable changed;
    bool leader_stopped = false;
    bool follower_moved = false;

    // Takes a pointer to member so that one function serves both flags. The lock is released
    // before the notification, so the woken thread does not run straight into a held mutex.
    void set(bool Interleaving::*flag)
    {
        {
            const std::lock_guard lock(mutex);
            this->*flag = true;
        }
        changed.notify_all();
    }
    // A generous limit, only so that a broken fixture fails instead of hanging.
    bool wait_for(bool Interleaving::*flag)
    {
        std::unique_lock lock(mutex);
        // The flag is checked before sleeping and after each wake-up, so one that was set earlier
        // returns at once and a spurious wake-up goes back to waiting.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return this->*flag; });
    }
};

// Not locked: the main thread sets it before the two threads start and clears it after both have
// been joined.
Interleaving *g_interleaving = nullptr;

// Compares only as many characters as word has and ignores case, so "insert or ignore ..." counts
// as INSERT. The statement must begin with the word, without leading blanks.
bool starts_with(const char *sql, const char *word)
{
    return sql != nullptr && qstrnicmp(sql, word, qstrlen(word)) == 0;
}

// SQLite calls this on the thread that runs the statement, as the statement starts. Blocking in
// here therefore holds the leader before its write has taken place.
int trace_statement(unsigned type, void *context, void *, void *text)
{
    if (type != SQLITE_TRACE_STMT || g_interleaving == nullptr)
        return 0;
    // The context is not an address but the role itself, stored in the pointer when the connection
    // was opened.
    const auto role = Role(reinterpret_cast<quintptr>(context));
    const char *sql = static_cast<const char *>(text);
    if (role == Role::Leader && (starts_with(sql, "INSERT") || starts_with(sql, "UPDATE"))) {
        // Once only: the leader's later statements run freely.
        bool first = false;
        {
            // The inner block gives up the mutex before set() and wait_for() are called. Both lock
            // it again, and a std::mutex must not be locked twice by one thread.
            const std::lock_guard lock(g_interleaving->mutex);
            first = !g_interleaving->leader_stopped;
        }
        if (first) {
            g_interleaving->set(&Interleaving::leader_stopped);
            g_interleaving->wait_for(&Interleaving::follower_moved);
        }
    } else if (role == Role::Follower && starts_with(sql, "BEGIN")) {
        // The signal is given as BEGIN starts, before it can block on a lock held by the leader.
        // Signalling only after BEGIN had succeeded would leave the two waiting for each other
        // whenever the leader already holds the write lock.
        g_interleaving->set(&Interleaving::follower_moved);
    }
    return 0;
}

// SQLite calls this for each connection opened while it is registered, on the opening thread,
// which is why the thread-local role tells whose connection it is.
int trace_new_connection(sqlite3 *db, const char **, const struct sqlite3_api_routines *)
{
    if (t_role != Role::None)
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, trace_statement,
                         reinterpret_cast<void *>(quintptr(t_role)));
    // Any other value would make opening the connection fail.
    return SQLITE_OK;
}

// One caller's operation on the database; returns what the operation returned, as text.
using Operation = std::function<QString(const QString &db_path, const QString &context)>;
// Prepares the database; returns a context handed to the operations (e.g. a playlist id).
using Setup = std::function<QString(const QString &db_path)>;
// What the database holds afterwards, with the two results, as text to compare.
using Outcome =
    std::function<QString(DbConnection &db, const QString &first, const QString &second)>;

// One scenario. setup runs once, operation runs in both threads with the context that setup
// returned, and outcome runs after both have ended.
struct RaceCase {
    Setup setup;
    Operation operation;
    Outcome outcome;
};

// Tells whether both callers were given the same id, without putting the random id into the
// expected text.
QString same_or_different(const QString &first, const QString &second)
{
    return first == second ? QStringLiteral("same") : QStringLiteral("different");
}

// Returns the single value of a query as text. It need not be a count: the playlist case passes a
// group_concat of positions.
QString count_of(DbConnection &db, const char *sql)
{
    return db.query_value(QString::fromUtf8(sql)).toString();
}

// Setup for the cases that need a song to refer to; its id is always 's1'. No context is needed,
// so the result is empty.
QString add_song(const QString &db_path)
{
    get_db(db_path, [](DbConnection &db) {
        db.execute(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'Song')"));
    });
    return QString();
}

// Built on the first call and kept. The keys must match the texts in the data rows exactly,
// because that is how a row finds its case.
const QHash<QString, RaceCase> &race_cases()
{
    static const QHash<QString, RaceCase> cases{
        {QStringLiteral("get_or_create_dance without level"),
         {[](const QString &) { return QString(); },
          [](const QString &db_path, const QString &) {
              return get_db(db_path, [](DbConnection &db) {
                  // The level is left out on purpose: SQLite treats NULLs as distinct in a UNIQUE
                  // index, so such an index would not stop a second row. Two rows would read "2
                  // different" instead of "1 same".
                  return QString::number(get_or_create_dance(db, QStringLiteral("Cha Cha"),
                                                             std::nullopt, QStringLiteral("Jo")));
              });
          },
          [](DbConnection &db, const QString &first, const QString &second) {
              return count_of(db, "SELECT COUNT(*) FROM dances") + QLatin1Char(' ') +
                     same_or_different(first, second);
          }}},
        {QStringLiteral("add_library"),
         {[](const QString &) { return QString(); },
          [](const QString &db_path, const QString &) {
              const AddLibraryOutcome outcome = add_library(QStringLiteral("/music"), db_path);
              return outcome == AddLibraryOutcome::Added            ? QStringLiteral("added")
                     : outcome == AddLibraryOutcome::AlreadyPresent ? QStringLiteral("present")
                                                                    : QStringLiteral("revived");
          },
          [](DbConnection &db, const QString &first, const QString &second) {
              // Which thread ends up adding the library is not fixed, so the results are sorted to
              // give "added,present" either way.
              QStringList results{first, second};
              results.sort();
              return count_of(db, "SELECT COUNT(*) FROM libraries") + QLatin1Char(' ') +
                     results.join(QLatin1Char(','));
          }}},
        {QStringLiteral("find_or_create_song by title and artist"),
         {[](const QString &) { return QString(); },
          [](const QString &db_path, const QString &) {
              return get_db(db_path, [](DbConnection &db) {
                  return find_or_create_song(db, QStringLiteral("Title"), QStringLiteral("Artist"),
                                             QString(), 0, 0, QString(), QString());
              });
          },
          [](DbConnection &db, const QString &first, const QString &second) {
              return count_of(db, "SELECT COUNT(*) FROM songs") + QLatin1Char(' ') +
                     same_or_different(first, second);
          }}},
        {QStringLiteral("upsert_file of one path"),
         {add_song,
          [](const QString &db_path, const QString &) {
              return get_db(db_path, [](DbConnection &db) {
                  return upsert_file(db, QStringLiteral("s1"), QStringLiteral("/music/a.mp3"),
                                     QStringLiteral("mp3"), QStringLiteral("1.0"),
                                     QStringLiteral("{}"));
              });
          },
          [](DbConnection &db, const QString &first, const QString &second) {
              return count_of(db, "SELECT COUNT(*) FROM files") + QLatin1Char(' ') +
                     same_or_different(first, second);
          }}},
        {QStringLiteral("add_song_to_playlist at the end"),
         {[](const QString &db_path) {
              add_song(db_path);
              // The id of the new playlist becomes the context that both callers receive, so they
              // append to the same list.
              return create_playlist(QStringLiteral("Fredag"), QString(), QString(), db_path);
          },
          [](const QString &db_path, const QString &playlist) {
              return add_song_to_playlist(playlist, QStringLiteral("s1"), QString(), std::nullopt,
                                          db_path);
          },
          [](DbConnection &db, const QString &first, const QString &second) {
              // The inner query sorts the rows before they are joined, giving "1,2". Had both
              // callers read the same highest position, this would be "1,1".
              return count_of(db, "SELECT group_concat(position) FROM "
                                  "(SELECT position FROM playlist_songs ORDER BY position)") +
                     QLatin1Char(' ') + same_or_different(first, second);
          }}},
    };
    return cases;
}

}  // namespace

class TestDbRaces : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void initTestCase()
    {
        // Registration holds for the whole process and affects connections opened from now on. The
        // cast is needed because the SQLite function takes a plain void (*)() pointer.
        QCOMPARE(sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_new_connection)),
                 SQLITE_OK);
    }

    void cleanupTestCase()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(trace_new_connection));
    }

    void look_up_then_write_is_one_transaction_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("expected");
        // "1 same" means one row in the table and the same id for both callers.
        QTest::newRow("dance") << "get_or_create_dance without level"
                               << "1 same";
        QTest::newRow("library") << "add_library"
                                 << "1 added,present";
        QTest::newRow("song") << "find_or_create_song by title and artist"
                              << "1 same";
        QTest::newRow("file") << "upsert_file of one path"
                              << "1 same";
        // Here both calls are meant to create an entry, so the ids differ and the two positions
        // must follow each other.
        QTest::newRow("playlist entry") << "add_song_to_playlist at the end"
                                        << "1,2 different";
    }
    void look_up_then_write_is_one_transaction()
    {
        QFETCH(QString, operation);
        QFETCH(QString, expected);
        // operator[] on a const QHash returns a copy, which this reference keeps alive. An unknown
        // name would give a case with empty functions, and calling its setup would throw
        // std::bad_function_call.
        const RaceCase &race = race_cases()[operation];
        // Each row gets its own database file, named after its tag, so the counts start from zero.
        const QString db_path = _dir.filePath(QString::fromUtf8(QTest::currentDataTag()) + ".db");
        init_db(db_path);
        const QString context = race.setup(db_path);

        Interleaving interleaving;
        g_interleaving = &interleaving;
        QString results[2];
        QString errors[2];
        // Each thread writes only to its own element of results and errors, and the main thread
        // reads them after the joins, so these need no lock.
        const auto run = [&](int which, Role role) {
            t_role = role;
            if (role == Role::Follower)
                interleaving.wait_for(&Interleaving::leader_stopped);
            // An exception that left the thread function would end the whole program, so its text
            // is kept and compared on the main thread.
            try {
                results[which] = race.operation(db_path, context);
            } catch (const std::exception &e) {
                errors[which] = QString::fromUtf8(e.what());
            }
            // Releases the leader even if the follower failed or never issued a BEGIN; otherwise
            // the leader would sit out the full time limit.
            if (role == Role::Follower)
                interleaving.set(&Interleaving::follower_moved);
        };
        std::thread leader(run, 0, Role::Leader);
        std::thread follower(run, 1, Role::Follower);
        leader.join();
        follower.join();
        // The object it points to lives on this stack frame, so the pointer is cleared before the
        // frame ends.
        g_interleaving = nullptr;

        // If the leader was never held, the two calls did not overlap as intended and a matching
        // outcome would prove nothing.
        QVERIFY2(interleaving.leader_stopped, "the leader never reached a write");
        QCOMPARE(errors[0], QString());
        QCOMPARE(errors[1], QString());
        DbConnection db = open_db(db_path, 5000, false);
        QCOMPARE(race.outcome(db, results[0], results[1]), expected);
    }
};

QTEST_GUILESS_MAIN(TestDbRaces)
#include "test_db_races.moc"
