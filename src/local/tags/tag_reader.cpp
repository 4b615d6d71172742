/*
 * Turns one audio file into a TagRecord and answers small questions about paths, extensions and
 * file times. read_tags fills in what the path and file system give, then read_into checks the
 * file, opens it through TagLib and picks a reader for ID3, Vorbis comments, MP4 atoms or the
 * common fields by the extension. Each reader writes into the same record, so values set earlier
 * stand where a tag is missing. A failure in read_into is reported and the partly filled record is
 * still returned, after cap_record has limited its texts. Dance names are collected with their
 * positions where the format numbers them and sorted before they are stored.
 */
#include "local/tags/tag_reader.h"

#include "local/tags/tag_io.h"
#include "local/tags/tag_nesting.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QStringDecoder>

#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// Entries are lower-case with the leading dot, the exact form lower_extension returns; an entry
// written "MP3" or "mp3" would never match.
const QStringList SUPPORTED_EXTENSIONS = {QStringLiteral(".aac"),  QStringLiteral(".aif"),
                                          QStringLiteral(".aiff"), QStringLiteral(".flac"),
                                          QStringLiteral(".m4a"),  QStringLiteral(".mp3"),
                                          QStringLiteral(".ogg"),  QStringLiteral(".opus"),
                                          QStringLiteral(".wav"),  QStringLiteral(".wma")};

// A subset of SUPPORTED_EXTENSIONS: the remaining formats there, such as .wav and .wma, can be
// read but get can_write_dances set to false.
const QStringList WRITABLE_DANCE_FORMATS = {QStringLiteral(".flac"), QStringLiteral(".m4a"),
                                            QStringLiteral(".mp3"), QStringLiteral(".ogg"),
                                            QStringLiteral(".opus")};

Q_LOGGING_CATEGORY(lcTagReader, "local.tag_reader")

namespace {

using tag_io::from_taglib;

// ID3 frames kept under a Danish label instead of their frame identifier.
const QHash<QByteArray, QString> &id3_labels()
{
    // Built on the first call and kept for the life of the program, so the returned reference and
    // iterators into it stay valid. The labels are keys in extra_tags, where two frames sharing a
    // label would overwrite each other. read_id3v1 uses the same "dato", "genre" and "spornummer",
    // so a change here belongs there too.
    static const QHash<QByteArray, QString> labels = {
        {"TYER", QStringLiteral("år")},
        {"TDRC", QStringLiteral("dato")},
        {"TCON", QStringLiteral("genre")},
        {"TPE2", QStringLiteral("albumartist")},
        {"TPOS", QStringLiteral("disknummer")},
        {"TRCK", QStringLiteral("spornummer")},
        {"TCOM", QStringLiteral("komponist")},
        {"TLYR", QStringLiteral("sangtekst")},
        {"TCOP", QStringLiteral("copyright")},
        {"TPUB", QStringLiteral("udgiver")},
        {"TENC", QStringLiteral("kodet_af")},
        {"TLAN", QStringLiteral("sprog")},
        {"TMOO", QStringLiteral("stemning")},
        {"TPE3", QStringLiteral("dirigent")},
        {"TPE4", QStringLiteral("fortolket_af")},
        {"TOAL", QStringLiteral("original_album")},
        {"TOPE", QStringLiteral("original_artist")},
        {"TORY", QStringLiteral("original_år")},
    };
    return labels;
}

// MP4 atoms kept under a Danish label instead of their atom name.
const QHash<QString, QString> &mp4_labels()
{
    // Atom names outside this table are kept under their own name by read_mp4. The "©" names must
    // be QString literals, since the table is searched with names already converted from TagLib's
    // strings.
    static const QHash<QString, QString> labels = {
        {QStringLiteral("©day"), QStringLiteral("år")},
        {QStringLiteral("©gen"), QStringLiteral("genre")},
        {QStringLiteral("©wrt"), QStringLiteral("komponist")},
        {QStringLiteral("©cmt"), QStringLiteral("kommentar")},
        {QStringLiteral("aART"), QStringLiteral("albumartist")},
        {QStringLiteral("trkn"), QStringLiteral("spornummer")},
        {QStringLiteral("disk"), QStringLiteral("disknummer")},
        {QStringLiteral("cprt"), QStringLiteral("copyright")},
        {QStringLiteral("©lyr"), QStringLiteral("sangtekst")},
    };
    return labels;
}

// These four frames fill fields of their own in the record, so the frame loop in read_id3v2 leaves
// them out of extra_tags, repeated frames included.
bool is_main_id3_frame(const QByteArray &id)
{
    return id == "TIT2" || id == "TPE1" || id == "TALB" || id == "TBPM";
}

// The fallback title. A dot in first or last place does not count as the start of an extension:
// "a.b.mp3" gives "a.b", while ".mp3" and "song." are returned whole.
QString file_stem(const QString &path)
{
    const QString name = tag_io::file_name(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot < name.size() - 1 ? name.left(dot) : name;
}

// A whole number with an optional sign and surrounding white space, as dance positions and
// Vorbis BPM values are written.
std::optional<int> parse_int(const QString &text)
{
    // toInt refuses the whole text on a stray character or on overflow, so " 3 " gives 3 while
    // "3a" and "3/4" give no value. Callers rely on that to tell a real position from other text.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// ID3 BPM may be written with decimals; the fraction is dropped.
int parse_decimal_bpm(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Converting a double outside the range of int is undefined behaviour, so such values are
    // turned away before the cast, along with infinities and NaN. "127.9" gives 127; "fast" and
    // "1e12" give 0.
    if (!ok || !std::isfinite(value) || std::fabs(value) >= std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(std::trunc(value));
}

// Sorts by position and then drops the numbers. Positions need not start at 1 or be consecutive,
// and the stable sort keeps equal ones in the order they were found: (3, Tango), (1, Vals), (3,
// Salsa) becomes Vals, Tango, Salsa.
QStringList ordered_dances(std::vector<std::pair<int, QString>> numbered)
{
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList dances;
    for (const auto &entry : numbered)
        dances << entry.second;
    return dances;
}

// A text frame can hold several strings, and just the first is used; toString would join them.
// Frames of another type, such as comments and lyrics, have no field list here and go through
// toString.
QString first_text(const TagLib::ID3v2::Frame *frame)
{
    if (const auto *text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(frame)) {
        const TagLib::StringList fields = text->fieldList();
        return fields.isEmpty() ? QString() : from_taglib(fields.front());
    }
    return from_taglib(frame->toString());
}

// The key of a frame outside the label table: its identifier, then description and
// language for the frames that have them.
QString id3_frame_key(const TagLib::ID3v2::Frame *frame, const QByteArray &id)
{
    // Description and language are part of the key because a tag may hold several comments or
    // lyrics, which would otherwise overwrite each other in extra_tags. An English comment
    // described as "note" gets "COMM:note:eng"; a plain text frame keeps just its identifier.
    QString key = QString::fromLatin1(id);
    if (const auto *comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame *>(frame)) {
        key += QLatin1Char(':') + from_taglib(comment->description()) + QLatin1Char(':') +
               QString::fromLatin1(QByteArray(comment->language().data(),
                                              static_cast<int>(comment->language().size())));
    } else if (const auto *lyrics =
                   dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame *>(frame)) {
        key += QLatin1Char(':') + from_taglib(lyrics->description()) + QLatin1Char(':') +
               QString::fromLatin1(QByteArray(lyrics->language().data(),
                                              static_cast<int>(lyrics->language().size())));
    }
    return key;
}

// Frames outside the label table that carry text: text frames, comments and lyrics.
bool carries_text(const TagLib::ID3v2::Frame *frame)
{
    return dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(frame) ||
           dynamic_cast<const TagLib::ID3v2::CommentsFrame *>(frame) ||
           dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame *>(frame);
}

// Works in two passes: the main fields are looked up by identifier, then every frame is visited
// once for dances, the MusicBrainz identifier and the extra tags. Positions and identifier
// candidates are gathered in locals and settled after the loop, so frame order in the file does
// not decide which kind of source wins.
void read_id3v2(TagRecord &record, TagLib::ID3v2::Tag *tag)
{
    // Looks at the first frame with the identifier. No value comes back when the frame is missing,
    // is not a text frame or has no strings, and the caller then leaves the record's field alone;
    // that is how the title from the file name survives.
    const auto main_text = [tag](const char *id) -> std::optional<QString> {
        const TagLib::ID3v2::FrameList &frames = tag->frameListMap()[id];
        if (frames.isEmpty())
            return std::nullopt;
        const auto *text =
            dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(frames.front());
        if (!text || text->fieldList().isEmpty())
            return std::nullopt;
        return from_taglib(text->fieldList().front());
    };
    if (const auto title = main_text("TIT2"))
        record.title = *title;
    if (const auto artist = main_text("TPE1"))
        record.artist = *artist;
    if (const auto album = main_text("TALB"))
        record.album = *album;
    if (const auto bpm = main_text("TBPM"))
        record.bpm = parse_decimal_bpm(*bpm);

    const QString prefix = QString::fromLatin1(TXXX_DANCE_PREFIX);
    // Dance names with the number found after the prefix in their frame description; sorted by
    // ordered_dances once all frames have been seen.
    std::vector<std::pair<int, QString>> numbered;
    QString ufid_mbid;
    bool ufid_seen = false;
    QString txxx_mbid;
    bool txxx_seen = false;
    for (const TagLib::ID3v2::Frame *frame : tag->frameList()) {
        try {
            const TagLib::ByteVector raw_id = frame->frameID();
            const QByteArray id(raw_id.data(), static_cast<int>(raw_id.size()));
            if (const auto *ufid =
                    dynamic_cast<const TagLib::ID3v2::UniqueFileIdentifierFrame *>(frame)) {
                // The first identifier frame whose owner mentions musicbrainz.org settles this
                // source, even if its data is blank. Frames from other owners are passed over
                // without reaching extra_tags.
                if (!ufid_seen &&
                    from_taglib(ufid->owner())
                        .contains(QLatin1String("musicbrainz.org"), Qt::CaseInsensitive)) {
                    ufid_seen = true;
                    const TagLib::ByteVector data = ufid->identifier();
                    ufid_mbid =
                        QString::fromUtf8(data.data(), static_cast<int>(data.size())).trimmed();
                }
                continue;
            }
            // Must come before the carries_text branch: a user text frame is also a
            // TextIdentificationFrame in TagLib, and would there be stored under its bare
            // identifier with the description taken for its text.
            if (const auto *txxx =
                    dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame *>(frame)) {
                const QString description = from_taglib(txxx->description());
                const TagLib::StringList fields = txxx->fieldList();
                // TagLib puts the description first in the field list and the text after it, so
                // fields[1] exists just when there are two or more.
                if (fields.size() < 2)
                    continue;  // no text after the description
                const QString text = from_taglib(fields[1]);
                // A description with the prefix never becomes an extra tag. It counts as a dance
                // if the prefix stands at the very start and the rest is a whole number: the
                // prefix followed by "2" gives position 2, followed by "x" it is dropped.
                if (description.contains(prefix)) {
                    if (!description.startsWith(prefix))
                        continue;
                    if (const auto position = parse_int(description.mid(prefix.size())))
                        numbered.emplace_back(*position, text);
                    continue;
                }
                record.extra_tags.insert(description, text);
                const QString lower = description.toLower();
                // The tag stays in extra_tags as well; this only remembers the first match as a
                // candidate. Both spellings are compared in lower case, so the writer's capitals
                // do not matter.
                if (!txxx_seen && (lower == QLatin1String("musicbrainz recording id") ||
                                   lower == QLatin1String("musicbrainz_trackid"))) {
                    txxx_seen = true;
                    txxx_mbid = text.trimmed();
                }
                continue;
            }
            // APIC holds picture data, which has no place among text values.
            if (is_main_id3_frame(id) || id == "APIC")
                continue;
            const auto label = id3_labels().constFind(id);
            // The label table is asked first, so a labelled frame is taken whatever its class.
            // Empty texts are skipped in both branches, and when two frames share a key the later
            // one that has text replaces the earlier.
            if (label != id3_labels().constEnd()) {
                const QString text = first_text(frame);
                if (!text.isEmpty())
                    record.extra_tags.insert(*label, text);
            } else if (carries_text(frame)) {
                const QString text = first_text(frame);
                if (!text.isEmpty())
                    record.extra_tags.insert(id3_frame_key(frame, id), text);
            }
        } catch (const std::exception &) {
            // One unreadable frame does not spoil the others.
        }
    }
    record.dances = ordered_dances(std::move(numbered));
    // The identifier frame is preferred; the user text frame steps in when the former is missing
    // or blank. With neither, record.mbid is left untouched.
    const QString mbid = ufid_mbid.isEmpty() ? txxx_mbid : ufid_mbid;
    if (!mbid.isEmpty())
        record.mbid = mbid;
}

// A file with only the old fixed-size tag still has title, artist and album, and the few
// other fields that tag can hold.
void read_id3v1(TagRecord &record, TagLib::ID3v1::Tag *tag)
{
    record.title = from_taglib(tag->title());
    record.artist = from_taglib(tag->artist());
    record.album = from_taglib(tag->album());
    // The old tag has no way to mark a number as missing except zero, so a year or track of 0 is
    // left out instead of being shown as a value.
    if (tag->year() > 0)
        record.extra_tags.insert(QStringLiteral("dato"), QString::number(tag->year()));
    if (!tag->genre().isEmpty())
        record.extra_tags.insert(QStringLiteral("genre"), from_taglib(tag->genre()));
    if (tag->track() > 0)
        record.extra_tags.insert(QStringLiteral("spornummer"), QString::number(tag->track()));
}

// The two tags are not merged: once an ID3v2 tag exists, the old tag is ignored, even for fields
// ID3v2 lacks. A file with neither keeps what the record already holds.
void read_id3(TagRecord &record, TagLib::MPEG::File *file)
{
    if (file->hasID3v2Tag())
        read_id3v2(record, file->ID3v2Tag());
    else if (file->hasID3v1Tag())
        read_id3v1(record, file->ID3v1Tag());
}

// Flattens the comment to one value per lower-case name, then reads everything from that map. The
// names it is searched with, the dance key included, therefore have to be lower-case too.
void read_vorbis(TagRecord &record, TagLib::Ogg::XiphComment *comment)
{
    const TagLib::Ogg::FieldListMap fields = comment->fieldListMap();
    // Field names compare without regard to case; TagLib keeps them upper-case.
    QMap<QString, QString> first_values;
    // A field may be repeated in a Vorbis comment; just its first value is kept, and a field with
    // an empty list is treated as absent.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (!it->second.isEmpty())
            first_values.insert(from_taglib(it->first).toLower(), from_taglib(it->second.front()));
    }
    // Returns an iterator into first_values, to be compared with cend() before use. The map is not
    // changed after this point, so the iterators stay valid.
    const auto first = [&first_values](const char *name) {
        return first_values.constFind(QString::fromLatin1(name));
    };

    if (const auto title = first("title"); title != first_values.cend())
        record.title = *title;
    if (const auto artist = first("artist"); artist != first_values.cend())
        record.artist = *artist;
    if (const auto album = first("album"); album != first_values.cend())
        record.album = *album;
    if (const auto bpm = first("bpm"); bpm != first_values.cend())
        record.bpm = parse_int(*bpm).value_or(0);

    const QString dance_key = QString::fromLatin1(VORBIS_DANCE_KEY);
    const QString numbered_prefix = dance_key + QLatin1Char('.');
    std::vector<std::pair<int, QString>> numbered;
    // The map runs in text order, where a name ending in ".10" comes before one ending in ".2";
    // that is why positions are parsed and sorted as numbers afterwards.
    for (auto it = first_values.cbegin(); it != first_values.cend(); ++it) {
        const QString &name = it.key();
        if (name.startsWith(numbered_prefix)) {
            // The position is what follows the last dot, so ".3" at the end gives 3. A numbered
            // name without a whole number there is dropped.
            if (const auto position = parse_int(name.mid(name.lastIndexOf(QLatin1Char('.')) + 1)))
                numbered.emplace_back(*position, it.value());
        } else if (name != QLatin1String("title") && name != QLatin1String("artist") &&
                   name != QLatin1String("album") && name != QLatin1String("bpm") &&
                   !name.startsWith(dance_key)) {
            record.extra_tags.insert(name, it.value());
        }
    }
    // Numbered fields win, and the single comma-separated field is read when no numbered one gave
    // a position. Blank pieces are skipped: "Vals, ,Tango" gives Vals and Tango.
    if (!numbered.empty()) {
        record.dances = ordered_dances(std::move(numbered));
    } else if (const auto old_form = first_values.constFind(dance_key);
               old_form != first_values.cend()) {
        for (const QString &piece : old_form->split(QLatin1Char(','))) {
            if (!piece.trimmed().isEmpty())
                record.dances << piece.trimmed();
        }
    }

    // Tried in order of preference. A blank first value does not end the search, so the second
    // name still gets its chance.
    for (const char *name : {"musicbrainz_trackid", "musicbrainz recording id"}) {
        if (const auto value = first(name); value != first_values.cend()) {
            record.mbid = value->trimmed();
            if (!record.mbid.isEmpty())
                break;
        }
    }
}

// Atoms whose values TagLib keeps as numbers rather than text, by the kind it parses them as.
QString mp4_number_text(const QString &name, const TagLib::MP4::Item &item)
{
    static const QStringList BOOLS = {QStringLiteral("cpil"), QStringLiteral("pgap"),
                                      QStringLiteral("pcst"), QStringLiteral("hdvd"),
                                      QStringLiteral("shwm")};
    static const QStringList INTS = {QStringLiteral("tmpo"), QStringLiteral("©mvi"),
                                     QStringLiteral("©mvc")};
    static const QStringList UINTS = {QStringLiteral("tvsn"), QStringLiteral("tves"),
                                      QStringLiteral("cnID"), QStringLiteral("sfID"),
                                      QStringLiteral("atID"), QStringLiteral("geID"),
                                      QStringLiteral("cmID")};
    static const QStringList BYTES = {QStringLiteral("stik"), QStringLiteral("rtng"),
                                      QStringLiteral("akID")};
    // TagLib items do not convert between kinds, so the accessor has to match how the atom was
    // parsed; hence the lists by name. Number and total are shown as a pair: track 3 of 12 becomes
    // "(3, 12)".
    if (name == QLatin1String("trkn") || name == QLatin1String("disk")) {
        const TagLib::MP4::Item::IntPair pair = item.toIntPair();
        return QStringLiteral("(%1, %2)").arg(pair.first).arg(pair.second);
    }
    if (BOOLS.contains(name))
        return item.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (INTS.contains(name))
        return QString::number(item.toInt());
    if (UINTS.contains(name))
        return QString::number(item.toUInt());
    if (BYTES.contains(name))
        return QString::number(item.toByte());
    if (name == QLatin1String("plID"))
        return QString::number(item.toLongLong());
    // An empty text tells mp4_first_text that the atom has no known number form, and read_mp4 then
    // skips it.
    return QString();
}

// The text form of an atom's first value; empty optional when it has none.
std::optional<QString> mp4_first_text(const QString &name, const TagLib::MP4::Item &item)
{
    // Tries text, then raw bytes, then numbers. Bytes are decoded leniently here, with invalid
    // sequences replaced, unlike in mp4_dances, which refuses them.
    const TagLib::StringList strings = item.toStringList();
    if (!strings.isEmpty())
        return from_taglib(strings.front());
    const TagLib::ByteVectorList bytes = item.toByteVectorList();
    if (!bytes.isEmpty())
        return QString::fromUtf8(bytes.front().data(), static_cast<int>(bytes.front().size()));
    const QString number = mp4_number_text(name, item);
    return number.isEmpty() ? std::nullopt : std::optional<QString>(number);
}

// The dance values in stored order. Values that other tools wrote without a text type come
// back as bytes and must be valid UTF-8, or the reading of the file fails.
QStringList mp4_dances(const TagLib::MP4::Item &item)
{
    QStringList dances;
    const TagLib::StringList strings = item.toStringList();
    for (const TagLib::String &value : strings)
        dances << from_taglib(value);
    if (!strings.isEmpty())
        return dances;
    for (const TagLib::ByteVector &value : item.toByteVectorList()) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The result must be a QString: decode returns a proxy that does its work on conversion,
        // so with auto the error check below would run before any decoding. Stateless makes a
        // sequence cut off at the end of a value count as an error instead of waiting for more
        // bytes.
        const QString text = decoder.decode(QByteArrayView(value.data(), value.size()));
        if (decoder.hasError())
            throw std::runtime_error("dansene i M4A-filen er ikke gyldig UTF-8");
        dances << text;
    }
    return dances;
}

// Fills the main fields first, then the dances, then loops over the remaining atoms. mp4_dances
// may throw, and it stands outside the loop's try, so its exception ends the reading with the main
// fields set and no extra tags.
void read_mp4(TagRecord &record, TagLib::MP4::File *file)
{
    if (!file->hasMP4Tag())
        return;
    const TagLib::MP4::ItemMap items = file->tag()->itemMap();
    const auto item = [&items](const char *utf8_name) -> const TagLib::MP4::Item * {
        // The names contain "©", which takes two bytes in UTF-8. Without the explicit encoding
        // TagLib would read them as Latin-1 and the lookup would miss. The returned pointer refers
        // into items, which must outlive it.
        const auto found = items.find(TagLib::String(utf8_name, TagLib::String::UTF8));
        return found == items.end() ? nullptr : &found->second;
    };
    const auto first_string = [](const TagLib::MP4::Item *value) -> std::optional<QString> {
        if (!value || value->toStringList().isEmpty())
            return std::nullopt;
        return from_taglib(value->toStringList().front());
    };
    if (const auto title = first_string(item("©nam")))
        record.title = *title;
    if (const auto artist = first_string(item("©ART")))
        record.artist = *artist;
    if (const auto album = first_string(item("©alb")))
        record.album = *album;
    if (const auto *tmpo = item("tmpo"))
        record.bpm = tmpo->toInt();

    const QString dance_atom = QString::fromLatin1(M4A_DANCE_FREEFORM);
    if (const auto *dances = item(M4A_DANCE_FREEFORM))
        record.dances = mp4_dances(*dances);

    bool mbid_seen = false;
    for (auto it = items.begin(); it != items.end(); ++it) {
        try {
            const QString name = from_taglib(it->first);
            // Atoms already read above, and the cover image, stay out of extra_tags. The "©" names
            // need QStringLiteral, since QLatin1String would take their UTF-8 bytes as separate
            // characters.
            if (name == QStringLiteral("©nam") || name == QStringLiteral("©ART") ||
                name == QStringLiteral("©alb") || name == QLatin1String("tmpo") ||
                name == dance_atom || name == QLatin1String("covr"))
                continue;
            const std::optional<QString> text = mp4_first_text(name, it->second);
            if (!text)
                continue;
            record.extra_tags.insert(mp4_labels().value(name, name), *text);
            const QString lower = name.toLower();
            // Matched by two words instead of a full name, so the prefix in front of the freeform
            // name does not matter. The first match in map order is used, and it stays in
            // extra_tags too.
            if (!mbid_seen && lower.contains(QLatin1String("musicbrainz")) &&
                lower.contains(QLatin1String("recording"))) {
                mbid_seen = true;
                record.mbid = text->trimmed();
            }
        } catch (const std::exception &) {
            // One unreadable atom does not spoil the others.
        }
    }
}

// WAV, AIFF, WMA and anything else: only the common fields, through TagLib's
// format-independent property view.
void read_generic(TagRecord &record, TagLib::File *file)
{
    const TagLib::PropertyMap properties = file->properties();
    // The property view of a WAV file leaves out its INFO list, and tag() gives only its
    // ID3 chunk; the INFO list is asked for by name.
    const TagLib::Tag *fallbacks[] = {file->tag(), nullptr};
    // The second entry stays null for everything except a WAV file with an INFO list; the loop in
    // the lookup below tests for that.
    if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file); wav && wav->hasInfoTag())
        fallbacks[1] = wav->InfoTag();
    // Asks the property view first, then the fallback tags in order, and takes the first text that
    // is not empty. plain is a pointer to the matching Tag getter, so one lookup serves title,
    // artist and album.
    const auto first = [&](const char *key,
                           TagLib::String (TagLib::Tag::*plain)() const) -> std::optional<QString> {
        const auto found = properties.find(key);
        if (found != properties.end() && !found->second.isEmpty())
            return from_taglib(found->second.front());
        for (const TagLib::Tag *tag : fallbacks) {
            if (tag && !(tag->*plain)().isEmpty())
                return from_taglib((tag->*plain)());
        }
        return std::nullopt;
    };
    // The title falls back to what the record already holds, the file name without extension,
    // while artist and album become empty.
    record.title = first("TITLE", &TagLib::Tag::title).value_or(record.title);
    record.artist = first("ARTIST", &TagLib::Tag::artist).value_or(QString());
    record.album = first("ALBUM", &TagLib::Tag::album).value_or(QString());
}

void read_into(TagRecord &record, const QString &path)
{
    // Dances are written into audio files only; until this one has shown it is one, none.
    const bool writable = record.can_write_dances;
    record.can_write_dances = false;
    // Both checks have to run before TagLib opens the file, since the nesting check is there to
    // keep its parser away from a damaged structure.
    if (!tag_io::is_regular_file(path))
        throw std::runtime_error("ikke en almindelig fil");
    if (const QString problem = tag_nesting::nesting_problem(path); !problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
    // Read-only, so that a file we may not write is still read and nothing is locked.
    const tag_io::NativeName name = tag_io::native_name(path);
    // FileRef does not take ownership of a stream it is given. Declaring the stream before ref
    // makes it outlive ref, which is destroyed first and may still use it.
    TagLib::FileStream stream(name.c_str(), true);
    if (!stream.isOpen())
        throw std::runtime_error("filen kan ikke åbnes");
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Accurate);
    // A parser can take a stray byte pattern of any file for a frame; audio has a sample rate.
    const TagLib::AudioProperties *properties = ref.isNull() ? nullptr : ref.audioProperties();
    if (!properties || properties->sampleRate() <= 0)
        throw std::runtime_error("ikke genkendt som lydfil");
    // Whole seconds, rounded down: 215900 ms gives 215. A negative length is shown as 0.
    record.duration_sec = std::max(0, properties->lengthInMilliseconds() / 1000);
    record.can_write_dances = writable;

    // The extension picks the reader, while TagLib's own type must agree. If the cast gives null,
    // the record keeps its duration and the title from the file name, without an error.
    const QString extension = lower_extension(path);
    TagLib::File *file = ref.file();
    if (extension == QLatin1String(".mp3")) {
        if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file))
            read_id3(record, mpeg);
    } else if (extension == QLatin1String(".flac") || extension == QLatin1String(".ogg") ||
               extension == QLatin1String(".opus")) {
        if (TagLib::Ogg::XiphComment *comment = tag_io::xiph_comment_of(file))
            read_vorbis(record, comment);
    } else if (extension == QLatin1String(".m4a") || extension == QLatin1String(".aac") ||
               extension == QLatin1String(".mp4")) {
        if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file))
            read_mp4(record, mp4);
    } else {
        read_generic(record, file);
    }
}

// Cuts text to at most limit UTF-16 units without splitting a surrogate pair; true when cut.
bool cap(QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return false;
    // With a limit of 4 and a surrogate pair at indexes 3 and 4, the last kept unit would be half
    // a character, so the cut moves to 3. The test on end keeps a limit of 0 from indexing at -1.
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    text.truncate(end);
    return true;
}

// Bounds the number and length of tag values before the record leaves read_tags, so a huge tag
// cannot flood whoever shows it. The path, set by the caller, is not cut.
void cap_record(TagRecord &record)
{
    bool cut = false;
    for (QString *field : {&record.title, &record.artist, &record.album, &record.mbid})
        cut |= cap(*field, MAX_SHOWN_TAG_CHARS);
    for (QString &dance : record.dances)
        cut |= cap(dance, MAX_SHOWN_TAG_CHARS);
    QMap<QString, QString> extra;
    for (auto it = record.extra_tags.cbegin(); it != record.extra_tags.cend(); ++it) {
        // Tested before each insertion, so a record with exactly MAX_EXTRA_TAGS entries is not
        // reported as cut. Entries come in key order, so those last in that order are dropped.
        // Keys that become equal once shortened share one entry, which holds the later value.
        if (extra.size() >= MAX_EXTRA_TAGS) {
            cut = true;
            break;
        }
        QString key = it.key();
        QString value = it.value();
        cut |= cap(key, MAX_SHOWN_TAG_CHARS);
        cut |= cap(value, MAX_EXTRA_TAG_CHARS);
        extra.insert(key, value);
    }
    record.extra_tags = std::move(extra);
    if (cut)
        qCInfo(lcTagReader, "Lange tag-værdier afkortet i %s", qUtf8Printable(record.local_path));
}

}  // namespace

// Takes the text by value, so the caller's string is unchanged; it gives code outside this unit
// the same surrogate-aware cut that the record gets.
QString capped_text(QString text, qsizetype limit)
{
    cap(text, limit);
    return text;
}

// Returns the extension with its dot, so "Song.MP3" gives ".mp3". A name without a dot, with its
// last dot in front, as in ".mp3", or ending in one gives an empty text.
QString lower_extension(const QString &path)
{
    const QString name = tag_io::file_name(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot).toLower();
}

// Judges by the name alone; the file is not opened and need not exist.
bool is_supported(const QString &path)
{
    return SUPPORTED_EXTENSIONS.contains(lower_extension(path));
}

// Also judged by name alone. For a record, read_into withholds this answer until TagLib has found
// audio with a sample rate.
bool can_write_dances(const QString &path)
{
    return WRITABLE_DANCE_FORMATS.contains(lower_extension(path));
}

// Gives the time as UTC text with an explicit offset, with six decimals when there is a fraction
// and none otherwise. Throws when the time cannot be read, as for a missing file.
QString get_file_modified_at(const QString &path)
{
    std::error_code error;
    const auto file_time = std::filesystem::last_write_time(tag_io::fs_path(path), error);
    if (error) {
        // Both values go into a single arg call, which replaces the markers at once; with chained
        // calls a path containing "%2" would be taken for a marker.
        throw std::runtime_error(QStringLiteral("Kan ikke læse ændringstid for %1: %2")
                                     .arg(path, QString::fromLocal8Bit(error.message().c_str()))
                                     .toStdString());
    }
    const auto since_epoch = std::chrono::file_clock::to_sys(file_time).time_since_epoch();
    const auto micros = std::chrono::round<std::chrono::microseconds>(since_epoch).count();
    // Rounds down also before 1970, so the fraction is never negative. For -1500000 microseconds,
    // plain division would give -1; this gives -2 and a fraction of 500000, which is
    // 23:59:58.500000 on the last day of 1969.
    const qint64 seconds = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
    const qint64 fraction = micros - seconds * 1000000;
    QString text = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
                       .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Padded to six digits, since 1250 microseconds must read ".001250" and not ".1250".
    if (fraction != 0)
        text += QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
    return text + QStringLiteral("+00:00");
}

// Tag errors do not reach the caller as exceptions: they are printed to error_stream and copied to
// error_out, if given. error_out is not touched on success, so it should be empty beforehand. An
// unreadable modification time does throw, because it is fetched before the try.
TagRecord read_tags(const QString &path, std::FILE *error_stream, QString *error_out)
{
    TagRecord record;
    record.local_path = path;
    // Set before reading, so a file without a title, or one that fails early, still has something
    // to show.
    record.title = file_stem(path);
    // mid(1) drops the dot, so ".flac" becomes "flac"; a path without an extension gives an empty
    // format.
    record.file_format = lower_extension(path).mid(1);
    record.file_modified_at = get_file_modified_at(path);
    record.can_write_dances = can_write_dances(path);
    try {
        read_into(record, path);
    } catch (const std::exception &error) {
        tag_io::print_line(
            QStringLiteral("Fejl ved læsning af %1: %2").arg(path, QString::fromUtf8(error.what())),
            error_stream);
        if (error_out)
            *error_out = QString::fromUtf8(error.what());
    } catch (...) {
        tag_io::print_line(QStringLiteral("Fejl ved læsning af %1: ukendt fejl").arg(path),
                           error_stream);
        if (error_out)
            *error_out = QStringLiteral("ukendt fejl");
    }
    // Runs after a failure too, since values read before the exception, or the title from the file
    // name, may be over the limit.
    cap_record(record);
    return record;
}
