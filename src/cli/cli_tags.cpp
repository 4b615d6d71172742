#include "cli/cli_commands.h"
#include "local/tags/tag_reader.h"
#include "local/tags/tag_writer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <exception>

// Headless access to the tag reader and writers, for checking files by hand and for tests.

namespace {

void print_json(const QJsonObject &object)
{
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout);
}

// Standard output is only ever the JSON object, so that scripts can parse it whatever the
// file is; the reader's complaints go to standard error. A file whose record cannot be
// made at all (it does not exist) gives an object with the error instead.
int print_tags(const QStringList &args)
{
    if (args.size() != 1) {
        std::fputs("usage: quavera-cli tags FILE\n", stderr);
        return 2;
    }
    const QString &path = args.first();
    try {
        print_json(read_tags(path, stderr).to_json());
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        print_json({{QStringLiteral("local_path"), path},
                    {QStringLiteral("error"), QString::fromUtf8(error.what())}});
        return 1;
    }
}

int write_dances_command(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fputs("usage: quavera-cli write-dances FILE [NAME...]\n", stderr);
        return 2;
    }
    return write_dances(args.first(), args.mid(1), stderr) ? 0 : 1;
}

int write_mbid_command(const QStringList &args)
{
    if (args.size() != 2) {
        std::fputs("usage: quavera-cli write-mbid FILE MBID\n", stderr);
        return 2;
    }
    return write_mbid_to_file(args[0], args[1], stderr) ? 0 : 1;
}

const CliCommand TAGS("tags", "tags FILE",
                      "Prints what the player reads from the file (title, artist, album, BPM, "
                      "dances, MusicBrainz id, ...) as JSON.",
                      print_tags);
const CliCommand WRITE_DANCES("write-dances", "write-dances FILE [NAME...]",
                              "Writes the dance names into the file's tags, replacing earlier "
                              "ones; no name removes them. Exit status 1 when not written.",
                              write_dances_command);
const CliCommand WRITE_MBID("write-mbid", "write-mbid FILE MBID",
                            "Writes the MusicBrainz recording id into the file's tags. Exit "
                            "status 1 when not written.",
                            write_mbid_command);

}  // namespace
