// Makes one SECONDS-long tone per container with ffmpeg (tagged with title, artist and two
// dances), copies it FILES times and times read_tags over the copies (first pass right
// after copying, then a second pass), then write_dances on each copy.
//
//   bench_tag_reader [FILES] [SECONDS]   defaults 200 and 180

#include "local/tags/tag_reader.h"
#include "local/tags/tag_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The codec options stand after the input, so they apply to the output; with an empty list ffmpeg
// picks the encoder from the path's extension. False covers an ffmpeg that does not start, one
// that runs past 300000 ms (five minutes) and one that exits with an error.
bool make_tone(const QString &path, int seconds, const QStringList &codec)
{
    QStringList args = {"-nostdin",  "-y",
                        "-loglevel", "error",
                        "-f",        "lavfi",
                        "-i",        QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)};
    args << codec << "-metadata"
         << "title=Bench"
         << "-metadata"
         << "artist=Bench" << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0;
}

// Nanoseconds to microseconds, then shared over the files: 100,000,000 ns for 200 files gives 500.
// files must not be 0, which main ensures.
double micros_per_file(const QElapsedTimer &timer, int files)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / files;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, so "abc" means 1 file here, not the default 200.
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 180;
    QTemporaryDir dir;
    const QList<QPair<QString, QStringList>> formats = {
        {".mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {".flac", {}},
        {".ogg", {"-c:a", "libvorbis"}},
        {".opus", {"-c:a", "libopus"}},
        {".m4a", {"-c:a", "aac"}},
        {".wav", {}},
    };
    std::printf("%d files of %d s per format; microseconds per file\n", files, seconds);
    std::printf("%-6s %12s %12s %14s\n", "format", "read first", "read again", "write_dances");
    for (const auto &[extension, codec] : formats) {
        const QString prototype = dir.filePath(QStringLiteral("proto") + extension);
        if (!make_tone(prototype, seconds, codec)) {
            std::printf("%-6s ffmpeg failed\n", qPrintable(extension));
            continue;
        }
        // Tagged once before copying and outside the timed part, so the copies start with the same
        // tags.
        write_dances(prototype, {"Cha Cha", "Waltz"});
        QStringList copies;
        for (int i = 0; i < files; ++i) {
            const QString copy = dir.filePath(QStringLiteral("c%1%2").arg(i).arg(extension));
            QFile::copy(prototype, copy);
            copies << copy;
        }
        double timings[3] = {};
        for (int pass = 0; pass < 2; ++pass) {
            QElapsedTimer timer;
            timer.start();
            int dances = 0;
            for (const QString &copy : copies)
                dances += static_cast<int>(read_tags(copy).dances.size());
            timings[pass] = micros_per_file(timer, files);
            // Each copy should give back the two dances written to the prototype, so 200 files
            // must add up to 400. Formats that cannot hold dances are left out, and a mismatch is
            // only printed; the run goes on.
            if (pass == 0 && can_write_dances(prototype) && dances != 2 * files)
                std::printf("unexpected dance count %d\n", dances);
        }
        QElapsedTimer timer;
        timer.start();
        for (const QString &copy : copies)
            write_dances(copy, {"Two Step"});
        timings[2] = micros_per_file(timer, files);
        std::printf("%-6s %12.0f %12.0f %14.0f\n", qPrintable(extension), timings[0], timings[1],
                    timings[2]);
        // Frees the disk before the next format: 200 mp3 copies of 180 s at 192 kbit/s take about
        // 864 MB.
        for (const QString &copy : copies)
            QFile::remove(copy);
    }
    return 0;
}
