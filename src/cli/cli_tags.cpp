#include "cli/cli_commands.h"
#include "local/tags/tag_reader.h"
#include "local/tags/tag_writer.h"
#include "translations/translations.h"

#include <QFileInfo>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <exception>

// Headless access to the tag reader and writers, for checking files by hand and for tests.

namespace {

using translations::_;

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
    if (args.size() != 1)
        return cli_usage_error("tags");
    const QString &path = args.first();
    if (!QFileInfo::exists(path)) {
        print_error(_("cli.file_missing", {{QStringLiteral("path"), path}}));
        print_json({{QStringLiteral("local_path"), path},
                    {QStringLiteral("error"), _("cli.does_not_exist")}});
        return 1;
    }
    // The reader says what it cannot read in Danish; a run in another language says it in
    // its own words.
    const bool danish = translations::current_lang() != QLatin1String("en");
    try {
        QString problem;
        const TagRecord record = read_tags(path, danish ? stderr : nullptr, &problem);
        if (!problem.isEmpty() && !danish)
            print_error(_("cli.tags_unreadable", {{QStringLiteral("path"), path}}));
        print_json(record.to_json());
        return 0;
    } catch (const std::exception &error) {
        print_error(_("cli.tags_unreadable", {{QStringLiteral("path"), path}}));
        print_json({{QStringLiteral("local_path"), path},
                    {QStringLiteral("error"), QString::fromUtf8(error.what())}});
        return 1;
    }
}

int write_dances_command(const QStringList &args)
{
    if (args.isEmpty())
        return cli_usage_error("write-dances");
    return write_dances(args.first(), args.mid(1), stderr) ? 0 : 1;
}

int write_mbid_command(const QStringList &args)
{
    if (args.size() != 2)
        return cli_usage_error("write-mbid");
    return write_mbid_to_file(args[0], args[1], stderr) ? 0 : 1;
}

const CliCommand TAGS("tags", "tags FILE", print_tags);
const CliCommand WRITE_DANCES("write-dances", "write-dances FILE [NAME...]", write_dances_command);
const CliCommand WRITE_MBID("write-mbid", "write-mbid FILE MBID", write_mbid_command);

}  // namespace
