// Mutated copies of real audio files of every format, given to the tag reader (and, in
// batches, to the scanner), each in a child process with a deadline, so that a crash or a
// hang is caught and the file that caused it kept.
//
//   fuzz_tags WORK_DIR SECONDS [SEED]
//
// Seed files are made with ffmpeg in WORK_DIR/seeds; files that crashed or hung are kept in
// WORK_DIR/found. Prints the figures at the end.
#include "local/db/local_db.h"
#include "local/scanner.h"
#include "local/tags/tag_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each entry serves as the seed's file extension, from which ffmpeg picks the container, and as
// the key in seed_bytes; mutate() also compares it with "m4a" and "mp3".
const QStringList FORMATS = {QStringLiteral("mp3"),  QStringLiteral("flac"), QStringLiteral("ogg"),
                             QStringLiteral("m4a"),  QStringLiteral("wav"),  QStringLiteral("aiff"),
                             QStringLiteral("opus"), QStringLiteral("wma")};

// True only when ffmpeg ran and exited with 0; a missing ffmpeg makes execute() return a negative
// number, so that counts as failure too. The tags are there to give the reader text fields to
// parse, not just sound.
bool make_seed(const QString &path)
{
    QStringList args = {QStringLiteral("-y"),
                        QStringLiteral("-loglevel"),
                        QStringLiteral("error"),
                        QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:duration=1"),
                        QStringLiteral("-metadata"),
                        QStringLiteral("title=Fuzz title"),
                        QStringLiteral("-metadata"),
                        QStringLiteral("artist=Fuzz artist"),
                        QStringLiteral("-metadata"),
                        QStringLiteral("QUAVERA_DANCE_1=Cha Cha"),
                        path};
    return QProcess::execute(QStringLiteral("ffmpeg"), args) == 0;
}

// Appends value with its highest byte first, the order MP4 atom sizes use: 0x10 becomes 00 00 00
// 10.
void put32(QByteArray &out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8));
    out.append(char(value));
}

// Takes data by value, so the caller's seed bytes stay whole, and applies one of five kinds of
// damage, each equally likely.
QByteArray mutate(QByteArray data, const QString &format, QRandomGenerator &random)
{
    const int kind = random.bounded(5);
    // An index of an existing byte, or 0 when there is none. It is always below the size, so
    // truncating there drops at least the last byte and may leave an empty file.
    const auto position = [&] { return data.isEmpty() ? 0 : random.bounded(int(data.size())); };
    switch (kind) {
    case 0:  // bit flips
        for (int i = random.bounded(1, 20); i > 0 && !data.isEmpty(); --i)
            data[position()] = char(data[position()] ^ (1 << random.bounded(8)));
        break;
    case 1:  // truncation
        data.truncate(position());
        break;
    case 2:  // inserted bytes
        // One run of 1 to 4095 copies of the same random byte, which shifts everything after it
        // away from the offsets the file states.
        data.insert(position(), QByteArray(random.bounded(1, 4096), char(random.bounded(256))));
        break;
    case 3:  // overwritten sizes: 0, 1, huge, tiny, at random places
        // More than 8 bytes are required so that the bound size - 4 stays positive and the four
        // replaced bytes lie inside the data. The length does not change.
        for (int i = random.bounded(1, 8); i > 0 && data.size() > 8; --i) {
            const quint32 values[] = {0, 1, 7, 8, 0x7fffffff, 0xffffffff, 0x10};
            QByteArray word;
            put32(word, values[random.bounded(7)]);
            data.replace(random.bounded(int(data.size()) - 4), 4, word);
        }
        break;
    default: {  // nesting: atoms for MP4, chapters for ID3, deep at a random place
        // 10 to 199,999 levels. An atom takes 8 bytes and a chapter 28, so the nest can reach
        // about 1.6 MB or 5.6 MB.
        const int depth = random.bounded(10, 200000);
        QByteArray nest;
        if (format == QLatin1String("m4a")) {
            for (int i = 0; i < depth; ++i) {
                // An atom's size counts its own 8-byte header and all it holds. With depth 10 the
                // outermost says 80 and the innermost 8, so every level ends at the same byte.
                put32(nest, quint32(8 * (depth - i)));
                nest.append(i % 2 ? "moov" : "trak");
            }
        } else {
            for (int i = 0; i < depth; ++i) {
                nest.append("CHAP");
                // An ID3 frame's size leaves out its own 10-byte header. The innermost chapter
                // holds 18 bytes and the one around it 18 + 28 = 46; with depth 10 the outermost
                // says 270.
                const quint32 size = quint32(18 + (depth - 1 - i) * 28);
                // Sizes are written with seven bits to a byte, as ID3v2.4 does: 270 becomes 00 00
                // 02 0E.
                nest.append(char((size >> 21) & 0x7f)).append(char((size >> 14) & 0x7f));
                nest.append(char((size >> 7) & 0x7f)).append(char(size & 0x7f));
                // Two flag bytes, the element ID "c" with its ending zero (hence length 2), then
                // four 4-byte times and offsets: the 18 bytes of content counted above, plus the
                // flags that belong to the header.
                nest.append(QByteArray(2, '\0')).append("c", 2).append(QByteArray(16, '\0'));
            }
        }
        // An ID3v2 tag header is 10 bytes long, so in an MP3 the chapters begin where the first
        // frame would.
        data.insert(format == QLatin1String("mp3") ? 10 : position(), nest);
        break;
    }
    }
    return data;
}

enum class Outcome { Fine, Crashed, Hung };

// Runs work in a child with a deadline.
template <typename Work> Outcome in_child(int seconds, Work work)
{
    // The child gets a copy of the stdio buffers, so text still waiting in them could otherwise be
    // printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(static_cast<unsigned>(seconds));
        // SIGALRM ends the process by default, so a hang needs no help from the parent. The work
        // runs on a copy of the memory: only files and the exit status reach the parent.
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked first, because the exit code means something only after a normal exit.
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? Outcome::Hung : Outcome::Crashed;
    // The child itself exits with 0, so another code means something inside the work ended the
    // process, and that counts as a crash.
    return WEXITSTATUS(status) == 0 ? Outcome::Fine : Outcome::Crashed;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: fuzz_tags WORK_DIR SECONDS [SEED]\n", stderr);
        return 2;
    }
    const QString work = QFile::decodeName(argv[1]);
    const qint64 seconds = QByteArray(argv[2]).toLongLong();
    QRandomGenerator random(argc > 3 ? QByteArray(argv[3]).toUInt() : 1);
    const QString seeds = work + QStringLiteral("/seeds");
    const QString found = work + QStringLiteral("/found");
    const QString batch = work + QStringLiteral("/batch");
    QDir().mkpath(seeds);
    QDir().mkpath(found);
    QHash<QString, QByteArray> seed_bytes;
    for (const QString &format : FORMATS) {
        const QString path = seeds + QStringLiteral("/seed.") + format;
        // A seed already in WORK_DIR is used again without running ffmpeg. A format whose seed
        // cannot be made is left out of seed_bytes and so is never drawn.
        if (!QFile::exists(path) && !make_seed(path)) {
            std::fprintf(stderr, "no seed for %s\n", qUtf8Printable(format));
            continue;
        }
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            seed_bytes.insert(format, file.readAll());
    }
    std::FILE *quiet = std::fopen("/dev/null", "w");
    QElapsedTimer clock;
    clock.start();
    qint64 tried = 0, crashed = 0, hung = 0, scans = 0;
    QHash<QString, qint64> per_format;
    // The time is looked at only between batches, so a run can outlast SECONDS by a whole batch:
    // at worst about 20 × 20 + 120 = 520 s of deadlines.
    while (clock.elapsed() < seconds * 1000) {
        QDir(batch).removeRecursively();
        QDir().mkpath(batch + QStringLiteral("/music"));
        // A batch of mutated files, each read on its own, then all scanned together.
        for (int i = 0; i < 20; ++i) {
            const QString format = seed_bytes.keys().at(random.bounded(int(seed_bytes.size())));
            const QByteArray bytes = mutate(seed_bytes.value(format), format, random);
            const QString path = batch + QStringLiteral("/music/f%1.").arg(tried) + format;
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return 1;
            // Closing writes out what QFile still buffers, so the child reads the complete file.
            file.close();
            ++tried;
            ++per_format[format];
            const Outcome outcome = in_child(20, [&] { read_tags(path, quiet); });
            if (outcome != Outcome::Fine) {
                ++(outcome == Outcome::Hung ? hung : crashed);
                QFile::copy(path, found + QStringLiteral("/") + QFileInfo(path).fileName());
                std::fprintf(stderr, "%s: %s\n", outcome == Outcome::Hung ? "hang" : "crash",
                             qUtf8Printable(path));
                QFile::remove(path);  // the scan below is for the others
            }
        }
        const QString db = batch + QStringLiteral("/local.db");
        // The database is created inside the child, so no open connection is carried across the
        // fork.
        const Outcome outcome = in_child(120, [&] {
            init_db(db);
            ScanOptions options;
            options.pause = false;
            options.errors = quiet;
            scan_folder(batch + QStringLiteral("/music"), db, {}, options);
        });
        ++scans;
        if (outcome != Outcome::Fine) {
            ++(outcome == Outcome::Hung ? hung : crashed);
            std::fprintf(stderr, "scan %s in batch at file %lld\n",
                         outcome == Outcome::Hung ? "hang" : "crash", tried);
            // A failed scan cannot be pinned on one file, so the whole folder is kept, database
            // included; the next round makes a new one.
            QDir().rename(batch, found + QStringLiteral("/batch%1").arg(tried));
        }
    }
    std::printf("seconds %lld\nfiles tried %lld\nscans %lld\ncrashes %lld\nhangs %lld\n",
                clock.elapsed() / 1000, tried, scans, crashed, hung);
    for (auto it = per_format.cbegin(); it != per_format.cend(); ++it)
        std::printf("  %s %lld\n", qUtf8Printable(it.key()), it.value());
    return crashed + hung > 0 ? 1 : 0;
}
