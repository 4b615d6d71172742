/*
 * Makes short audio files and runs Python scripts over them to write or read tags. Audio is either
 * encoded straight to the target path or copied from a prototype that lives in a temporary folder
 * shared by the whole process. Each script is PRELUDE with more code appended, so the file's path
 * is already in p when the added code runs.
 */
#include "support/tag_fixtures.h"

#include "support/audio_fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtDebug>

namespace tag_fixtures {

namespace {

const char PRELUDE[] = R"(import sys
from mutagen.id3 import ID3, Frames
globals().update(Frames)
from mutagen.mp4 import MP4, MP4FreeForm, AtomDataType
from mutagen.flac import FLAC
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
p = sys.argv[1]
)";

// A failed ID3 read becomes the "error" key, so the ID3v1 check on the last 128 bytes still runs.
// A file shorter than that makes the seek raise, and the script exits with an error.
const char DUMP[] = R"(import json, mutagen
out = {}
if p.lower().endswith('.mp3'):
    try:
        t = ID3(p)
        out['version'] = list(t.version)
        frames = {}
        for k, fr in t.items():
            if k.startswith('UFID'):
                frames[k] = fr.data.decode('utf-8', 'replace')
            elif hasattr(fr, 'text'):
                frames[k] = [str(x) for x in fr.text]
        out['frames'] = frames
    except Exception as e:
        out['error'] = str(e)
    with open(p, 'rb') as h:
        h.seek(-128, 2)
        out['id3v1'] = h.read(3) == b'TAG'
else:
    f = mutagen.File(p)
    tags = {}
    if f is not None and f.tags is not None:
        vorbis = not p.lower().endswith(('.m4a', '.aac', '.mp4'))
        for k, v in f.tags.items():
            vals = []
            for x in (v if isinstance(v, list) else [v]):
                if isinstance(x, bytes):
                    x = x.decode('utf-8', 'replace')
                vals.append(str(x))
            key = k.lower() if vorbis else k
            tags.setdefault(key, []).extend(vals)
    out['tags'] = tags
print(json.dumps(out))
)";

QString cache_dir()
{
    static QTemporaryDir dir;
    return dir.path();
}

}  // namespace

bool make_audio(const QString &path, const QStringList &ffmpeg_args)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    QStringList args = ffmpeg_args;
    // By the name alone ffmpeg would write a bare ADTS stream for .aac, so the MP4 container is
    // forced. DUMP counts .aac as MP4 as well and keeps the case of its keys.
    if (extension == QLatin1String("m4a") || extension == QLatin1String("aac"))
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-f")
             << QStringLiteral("mp4");
    else if (extension == QLatin1String("ogg"))
        args << QStringLiteral("-c:a") << QStringLiteral("libvorbis");
    // Encoded straight to the path, so the caller's metadata never gets into a prototype that
    // later copies would share.
    if (!ffmpeg_args.isEmpty())
        return fixtures::make_tone(path, 0.5, 440, args);
    const QString prototype = cache_dir() + QStringLiteral("/tone.") + extension;
    if (!QFile::exists(prototype) && !fixtures::make_tone(prototype, 0.5, 440, args))
        return false;
    // QFile::copy does not overwrite, so a file left at the path has to go first.
    QFile::remove(path);
    return QFile::copy(prototype, path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                           QFile::ReadOther);
}

bool mutagen(const QString &path, const QString &snippet)
{
    QString output;
    // PRELUDE ends in a newline, so the snippet's first statement must start without indentation.
    const int code = fixtures::run_python(QString::fromLatin1(PRELUDE) + snippet, {path}, &output);
    if (code != 0)
        qWarning().noquote() << "mutagen failed:" << output;
    return code == 0;
}

QJsonObject mutagen_dump(const QString &path)
{
    QString output;
    const QString script = QString::fromLatin1(PRELUDE) + QString::fromLatin1(DUMP);
    if (fixtures::run_python(script, {path}, &output) != 0) {
        qWarning().noquote() << "mutagen dump failed:" << output;
        return {};
    }
    // A dump that succeeded has at least "id3v1" or "tags", so an empty object means that the
    // script failed or its output was not a JSON object.
    return QJsonDocument::fromJson(output.toUtf8()).object();
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace tag_fixtures
