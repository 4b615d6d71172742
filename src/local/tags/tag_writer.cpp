#include "local/tags/tag_writer.h"

#include "local/tags/tag_carry.h"
#include "local/tags/tag_io.h"
#include "local/tags/tag_nesting.h"
#include "local/tags/tag_reader.h"
#include "local/tags/tag_safe_write.h"
#include "local/tags/tag_write_error.h"
#include "translations/translations.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/uniquefileidentifierframe.h>

#include <functional>
#include <stdexcept>
#include <vector>

Q_LOGGING_CATEGORY(lcTagWriter, "local.tag_writer")

namespace {

using tag_io::from_taglib;
using tag_io::to_taglib;

const char MUSICBRAINZ_UFID_OWNER[] = "http://musicbrainz.org";
const char MUSICBRAINZ_TXXX[] = "MusicBrainz Recording Id";
const char MUSICBRAINZ_VORBIS_FIELD[] = "MUSICBRAINZ_TRACKID";
const char MUSICBRAINZ_MP4_ATOM[] = "----:com.apple.iTunes:MusicBrainz Recording Id";

[[noreturn]] void fail(const char *key)
{
    throw TagWriteError(key);
}

void require_regular_file(const QString &path)
{
    // A file that vanished since the library was read is named as such, not as a bad format.
    if (!QFileInfo::exists(path))
        fail("tagwrite.missing");
    // A pipe would block the caller for good, and a directory is never audio.
    if (!tag_io::is_regular_file(path))
        fail("tagwrite.not_regular");
    // TagLib parses the whole structure before it writes; a crafted one would crash it.
    if (const QString problem = tag_nesting::nesting_problem(path); !problem.isEmpty())
        throw TagWriteError("tagwrite.damaged", {}, problem);
    // A field TagLib cannot decode would be rewritten from what it made of it, or dropped.
    if (const QString problem = tag_carry::field_problem(path); !problem.isEmpty())
        throw TagWriteError("tagwrite.field_lost", {}, problem);
}

void require_writable(const TagLib::File &file)
{
    if (file.readOnly())
        fail("tagwrite.read_only_or_busy");
}

// Runs one format writer; a failure is reported through `report` (the log's Danish text),
// its reason kept in `reason` when the caller asked for it, and gives false.
bool attempt(const std::function<void()> &writer,
             const std::function<void(const QString &error)> &report, TagWriteReason *reason)
{
    TagWriteReason why;
    try {
        writer();
        return true;
    } catch (const TagWriteError &error) {
        why = {error.shown(), error.logged()};
    } catch (const std::exception &error) {
        const QString detail = QString::fromUtf8(error.what());
        why = {translations::_("tagwrite.other", {{QStringLiteral("error"), detail}}), detail};
    } catch (...) {
        why = {translations::_("tagwrite.unknown"), translations::danish("tagwrite.unknown")};
    }
    report(why.logged);
    if (reason)
        *reason = why;
    return false;
}

std::function<void(const QString &)> warn(const char *what, const QString &path,
                                          std::FILE *error_stream)
{
    return [what, path, error_stream](const QString &error) {
        const QString line = QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, error);
        qCWarning(lcTagWriter).noquote() << line;
        if (error_stream != stdout)
            tag_io::print_line(line, error_stream);
    };
}

// Only a caller with its own error stream hears of a file type that cannot be written; for
// the others a plain false has always been the answer.
bool unsupported(const QString &path, std::FILE *error_stream, TagWriteReason *reason)
{
    if (error_stream != stdout)
        tag_io::print_line(QStringLiteral("Filtypen kan ikke skrives: %1").arg(path), error_stream);
    if (reason)
        *reason = {translations::_("tagwrite.unsupported"),
                   translations::danish("tagwrite.unsupported")};
    return false;
}

// A frame that TagLib never writes: it asks, as ID3 allows, to be dropped when the tag is
// altered. Its only use is to keep a tag with no other frames from counting as empty.
class UnwrittenFrame : public TagLib::ID3v2::UserTextIdentificationFrame {
public:
    UnwrittenFrame() : UserTextIdentificationFrame(TagLib::String::UTF8)
    {
        header()->setTagAlterPreservation(true);
    }
};

// ID3v2.4 without creating an ID3v1 tag; one that is already there is written again so
// that it stays at the end of the file.
void save_id3(TagLib::MPEG::File &file)
{
    // TagLib removes an ID3v2 tag without frames from the file, and a file without any ID3
    // tag is refused by these writers, so clearing the dances would lock the file for good.
    // Unless an ID3v1 tag with content remains to fall back on, the emptied tag is kept as
    // a frameless ID3v2 tag instead.
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    const bool keeps_id3v1 = file.hasID3v1Tag() && !file.ID3v1Tag()->isEmpty();
    if (tag->frameList().isEmpty() && !keeps_id3v1)
        tag->addFrame(new UnwrittenFrame);
    int tags = TagLib::MPEG::File::ID3v2;
    if (file.hasID3v1Tag())
        tags |= TagLib::MPEG::File::ID3v1;
    if (!file.save(tags, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate))
        fail("tagwrite.save_failed");
}

TagLib::ID3v2::Tag &load_id3(TagLib::MPEG::File &file)
{
    if (!file.isOpen())
        fail("tagwrite.cannot_open");
    if (!file.hasID3v2Tag() && !file.hasID3v1Tag())
        fail("tagwrite.no_id3");
    require_writable(file);
    if (file.hasID3v2Tag())
        return *file.ID3v2Tag();
    // Only the old fixed-size tag: its fields move into a new ID3v2 tag, as the reader
    // already presents them, and the old tag is kept.
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    TagLib::Tag::duplicate(file.ID3v1Tag(), tag, false);
    return *tag;
}

void remove_frames(TagLib::ID3v2::Tag &tag,
                   const std::function<bool(const TagLib::ID3v2::Frame *)> &matches)
{
    std::vector<TagLib::ID3v2::Frame *> doomed;
    for (TagLib::ID3v2::Frame *frame : tag.frameList()) {
        if (matches(frame))
            doomed.push_back(frame);
    }
    for (TagLib::ID3v2::Frame *frame : doomed)
        tag.removeFrame(frame, true);
}

void add_user_text(TagLib::ID3v2::Tag &tag, const QString &description, const QString &text)
{
    auto *frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    frame->setDescription(to_taglib(description));
    frame->setText(to_taglib(text));
    tag.addFrame(frame);
}

const TagLib::ID3v2::UserTextIdentificationFrame *as_user_text(const TagLib::ID3v2::Frame *frame)
{
    return dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
}

void write_id3_dances(const QString &path, const QStringList &dances)
{
    require_regular_file(path);
    const tag_io::NativeName name = tag_io::native_name(path);
    TagLib::MPEG::File file(name.c_str(), false);
    TagLib::ID3v2::Tag &tag = load_id3(file);
    const QString prefix = QString::fromLatin1(TXXX_DANCE_PREFIX);
    remove_frames(tag, [&prefix](const TagLib::ID3v2::Frame *frame) {
        const auto *text = as_user_text(frame);
        return text && from_taglib(text->description()).contains(prefix);
    });
    for (qsizetype i = 0; i < dances.size(); ++i)
        add_user_text(tag, prefix + QString::number(i + 1), dances[i]);
    save_id3(file);
}

void write_id3_mbid(const QString &path, const QString &mbid)
{
    require_regular_file(path);
    const tag_io::NativeName name = tag_io::native_name(path);
    TagLib::MPEG::File file(name.c_str(), false);
    TagLib::ID3v2::Tag &tag = load_id3(file);
    const QString description = QString::fromLatin1(MUSICBRAINZ_TXXX);
    remove_frames(tag, [&description](const TagLib::ID3v2::Frame *frame) {
        const auto *text = as_user_text(frame);
        return text && from_taglib(text->description()) == description;
    });
    add_user_text(tag, description, mbid);
    remove_frames(tag, [](const TagLib::ID3v2::Frame *frame) {
        const auto *ufid = dynamic_cast<const TagLib::ID3v2::UniqueFileIdentifierFrame *>(frame);
        return ufid && ufid->owner() == MUSICBRAINZ_UFID_OWNER;
    });
    const QByteArray bytes = mbid.toUtf8();
    tag.addFrame(new TagLib::ID3v2::UniqueFileIdentifierFrame(
        MUSICBRAINZ_UFID_OWNER,
        TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size()))));
    save_id3(file);
}

// Opens a FLAC, Ogg Vorbis or Opus file for writing, lets `change` edit its comment block
// and saves it.
void write_vorbis(const QString &path,
                  const std::function<void(TagLib::Ogg::XiphComment &)> &change)
{
    require_regular_file(path);
    const tag_io::NativeName name = tag_io::native_name(path);
    TagLib::FileRef ref(name.c_str(), false);
    if (ref.isNull())
        fail("tagwrite.not_audio");
    TagLib::Ogg::XiphComment *comment = tag_io::xiph_comment_of(ref.file());
    if (!comment)
        fail("tagwrite.no_vorbis");
    require_writable(*ref.file());
    change(*comment);
    if (!ref.file()->save())
        fail("tagwrite.save_failed");
}

void write_vorbis_dances(const QString &path, const QStringList &dances)
{
    write_vorbis(path, [&dances](TagLib::Ogg::XiphComment &comment) {
        // The numbered fields replace the older single comma-separated field too: left
        // behind, it would bring cleared dances back for readers that fall back to it.
        const QString single = QString::fromLatin1(VORBIS_DANCE_KEY);
        const QString numbered_prefix = single + QLatin1Char('.');
        std::vector<TagLib::String> doomed;
        const TagLib::Ogg::FieldListMap fields = comment.fieldListMap();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const QString name = from_taglib(it->first).toLower();
            if (name == single || name.startsWith(numbered_prefix))
                doomed.push_back(it->first);
        }
        for (const TagLib::String &field : doomed)
            comment.removeFields(field);
        for (qsizetype i = 0; i < dances.size(); ++i)
            comment.addField(to_taglib(numbered_prefix + QString::number(i + 1)),
                             to_taglib(dances[i]), true);
    });
}

void write_vorbis_mbid(const QString &path, const QString &mbid)
{
    write_vorbis(path, [&mbid](TagLib::Ogg::XiphComment &comment) {
        comment.addField(MUSICBRAINZ_VORBIS_FIELD, to_taglib(mbid), true);
    });
}

// Opens an MP4 file for writing, lets `change` edit its item list and saves it. With
// require_tags, a file without an item list is refused instead of getting a new one.
void write_mp4(const QString &path, bool require_tags,
               const std::function<void(TagLib::MP4::Tag &)> &change)
{
    require_regular_file(path);
    const tag_io::NativeName name = tag_io::native_name(path);
    TagLib::MP4::File file(name.c_str(), false);
    if (!file.isOpen() || !file.isValid())
        fail("tagwrite.not_mp4");
    if (require_tags && !file.hasMP4Tag())
        fail("tagwrite.no_mp4_tags");
    require_writable(file);
    change(*file.tag());
    if (!file.save())
        fail("tagwrite.save_failed");
}

void write_mp4_dances(const QString &path, const QStringList &dances)
{
    write_mp4(path, true, [&dances](TagLib::MP4::Tag &tag) {
        TagLib::StringList values;
        for (const QString &dance : dances)
            values.append(to_taglib(dance));
        tag.setItem(TagLib::String(M4A_DANCE_FREEFORM, TagLib::String::UTF8),
                    TagLib::MP4::Item(values));
    });
}

void write_mp4_mbid(const QString &path, const QString &mbid)
{
    write_mp4(path, false, [&mbid](TagLib::MP4::Tag &tag) {
        tag.setItem(MUSICBRAINZ_MP4_ATOM, TagLib::MP4::Item(TagLib::StringList(to_taglib(mbid))));
    });
}

// ReplayGain 2.0 track tags in each container's usual spelling; an Opus file gets its own
// R128 field instead, which Opus players apply.
void write_id3_replaygain(const QString &path, const ReplayGainTags &tags)
{
    require_regular_file(path);
    const tag_io::NativeName name = tag_io::native_name(path);
    TagLib::MPEG::File file(name.c_str(), false);
    TagLib::ID3v2::Tag &tag = load_id3(file);
    const QString gain = QStringLiteral("REPLAYGAIN_TRACK_GAIN");
    const QString peak = QStringLiteral("REPLAYGAIN_TRACK_PEAK");
    remove_frames(tag, [&](const TagLib::ID3v2::Frame *frame) {
        const auto *text = as_user_text(frame);
        if (!text)
            return false;
        const QString description = from_taglib(text->description());
        return description.compare(gain, Qt::CaseInsensitive) == 0 ||
               description.compare(peak, Qt::CaseInsensitive) == 0;
    });
    add_user_text(tag, gain, tags.gain);
    add_user_text(tag, peak, tags.peak);
    save_id3(file);
}

void write_vorbis_replaygain(const QString &path, const ReplayGainTags &tags, bool opus)
{
    write_vorbis(path, [&](TagLib::Ogg::XiphComment &comment) {
        if (opus) {
            comment.addField("R128_TRACK_GAIN", to_taglib(tags.opus_gain), true);
            return;
        }
        comment.addField("REPLAYGAIN_TRACK_GAIN", to_taglib(tags.gain), true);
        comment.addField("REPLAYGAIN_TRACK_PEAK", to_taglib(tags.peak), true);
    });
}

void write_mp4_replaygain(const QString &path, const ReplayGainTags &tags)
{
    write_mp4(path, false, [&tags](TagLib::MP4::Tag &tag) {
        tag.setItem("----:com.apple.iTunes:replaygain_track_gain",
                    TagLib::MP4::Item(TagLib::StringList(to_taglib(tags.gain))));
        tag.setItem("----:com.apple.iTunes:replaygain_track_peak",
                    TagLib::MP4::Item(TagLib::StringList(to_taglib(tags.peak))));
    });
}

bool is_vorbis_extension(const QString &extension)
{
    return extension == QLatin1String(".flac") || extension == QLatin1String(".ogg") ||
           extension == QLatin1String(".opus");
}

// The writers change a copy that replaces the file only when it is complete.
void via_copy(const QString &path, const std::function<void(const QString &)> &write)
{
    require_regular_file(path);
    tag_safe_write::write_via_copy(path, write);
}

}  // namespace

bool write_dances(const QString &path, const QStringList &dances, std::FILE *error_stream,
                  TagWriteReason *reason)
{
    const QString extension = lower_extension(path);
    if (!WRITABLE_DANCE_FORMATS.contains(extension))
        return unsupported(path, error_stream, reason);
    if (extension == QLatin1String(".mp3")) {
        return attempt(
            [&] { via_copy(path, [&](const QString &copy) { write_id3_dances(copy, dances); }); },
            [&path, error_stream](const QString &error) {
                tag_io::print_line(QStringLiteral("MP3 skrivefejl %1: %2").arg(path, error),
                                   error_stream);
            },
            reason);
    }
    if (is_vorbis_extension(extension))
        return attempt(
            [&] {
                via_copy(path, [&](const QString &copy) { write_vorbis_dances(copy, dances); });
            },
            warn("Vorbis skrivefejl", path, error_stream), reason);
    return attempt(
        [&] { via_copy(path, [&](const QString &copy) { write_mp4_dances(copy, dances); }); },
        warn("M4A skrivefejl", path, error_stream), reason);
}

bool write_mbid_to_file(const QString &path, const QString &mbid, std::FILE *error_stream)
{
    const QString extension = lower_extension(path);
    if (extension == QLatin1String(".mp3"))
        return attempt(
            [&] { via_copy(path, [&](const QString &copy) { write_id3_mbid(copy, mbid); }); },
            warn("MBID MP3 skrivefejl", path, error_stream), nullptr);
    if (is_vorbis_extension(extension))
        return attempt(
            [&] { via_copy(path, [&](const QString &copy) { write_vorbis_mbid(copy, mbid); }); },
            warn("MBID Vorbis skrivefejl", path, error_stream), nullptr);
    if (extension == QLatin1String(".m4a") || extension == QLatin1String(".aac"))
        return attempt(
            [&] { via_copy(path, [&](const QString &copy) { write_mp4_mbid(copy, mbid); }); },
            warn("MBID M4A skrivefejl", path, error_stream), nullptr);
    return unsupported(path, error_stream, nullptr);
}

bool write_replaygain_to_file(const QString &path, const ReplayGainTags &tags,
                              std::FILE *error_stream)
{
    const QString extension = lower_extension(path);
    if (extension == QLatin1String(".mp3"))
        return attempt(
            [&] { via_copy(path, [&](const QString &copy) { write_id3_replaygain(copy, tags); }); },
            warn("ReplayGain MP3 skrivefejl", path, error_stream), nullptr);
    if (is_vorbis_extension(extension))
        return attempt(
            [&] {
                via_copy(path, [&](const QString &copy) {
                    write_vorbis_replaygain(copy, tags, extension == QLatin1String(".opus"));
                });
            },
            warn("ReplayGain Vorbis skrivefejl", path, error_stream), nullptr);
    if (extension == QLatin1String(".m4a") || extension == QLatin1String(".aac"))
        return attempt(
            [&] { via_copy(path, [&](const QString &copy) { write_mp4_replaygain(copy, tags); }); },
            warn("ReplayGain M4A skrivefejl", path, error_stream), nullptr);
    return unsupported(path, error_stream, nullptr);
}
