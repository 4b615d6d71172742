/*
 * Plans an evening from a list of songs and paints the plan on paged devices. EveningSheet turns
 * the songs, their statuses and the two fixed times into offsets from the start; total_seconds
 * builds on planned_offset, and both build on heard_seconds and is_done. paint_evening lays out
 * the heading and one fixed-height block per entry from those numbers, and write_evening_pdf runs
 * it on an A4 file. The sheet is only read while painting, so the same one can be painted on
 * several devices.
 */
#include "print/evening_sheet.h"

#include "core/play_adjustments.h"
#include "local/playlist_export.h"
#include "translations/translations.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>

#include <stdexcept>

using translations::_;

namespace {

// The painter counts in points (1/72 inch) whatever the device, so a font's size is given
// in those units: as pixels of the scaled painter, which do not depend on any screen.
QFont font_of(int points, bool bold = false)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(points);
    font.setBold(bold);
    return font;
}

// The date in the language of the program's texts.
QString date_text(const QDate &date)
{
    // Any language other than English gets the Danish date.
    const QLocale locale(translations::current_lang() == QLatin1String("en") ? QLocale::English
                                                                             : QLocale::Danish);
    return locale.toString(date, QLocale::LongFormat);
}

QString clock(const QDateTime &time)
{
    return time.toString(QStringLiteral("HH:mm"));
}

// Hours and two-digit minutes; leftover seconds are dropped, so 3725 s gives "1:02".
QString duration_text(int seconds)
{
    return QStringLiteral("%1:%2")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

int EveningSheet::heard_seconds(int idx) const
{
    // An index outside the list counts as zero seconds, and a negative stored duration is raised
    // to zero before the adjustments see it.
    if (idx < 0 || idx >= songs.size())
        return 0;
    const SongRecord &song = songs[idx];
    return play_adjustments(song).heard_seconds(std::max(0, song.duration_sec));
}

bool EveningSheet::is_done(int idx) const
{
    // value gives an empty text past the end of the list, so statuses may be shorter than songs
    // and the entries without one count as still to come.
    const QString status = statuses.value(idx);
    return status == QLatin1String("played") || status == QLatin1String("skipped");
}

// Adds up what lies before the entry. With three songs of 180 s and a pause of 60 s the third
// begins at 180 + 60 + 180 + 60 = 480; once the first is played it is left out together with its
// pause, and the result is 240.
int EveningSheet::planned_offset(int idx) const
{
    if (idx < 0 || idx >= songs.size() || is_done(idx))
        return -1;
    int offset = 0;
    for (int i = 0; i < idx; ++i) {
        if (is_done(i))
            continue;
        // The playing song has begun: what is left of it is not known here, as in the info
        // window, which counts from its end.
        if (statuses.value(i) != QLatin1String("playing")) {
            offset += heard_seconds(i);
            if (songs[i].is_workshop)
                offset += workshop_seconds;
        }
        // The pause follows a playing entry too, although its music adds nothing.
        offset += pause_seconds;
    }
    // The entry's own workshop comes before its music, so it delays the entry itself and not just
    // those after it.
    if (songs[idx].is_workshop && statuses.value(idx) != QLatin1String("playing"))
        offset += workshop_seconds;
    return offset;
}

// The evening ends with the last entry that is not done, so the search runs backwards. Two songs
// of 180 s with a pause of 60 s give 240 + 180 = 420. If that last entry is playing, its length is
// left out as in planned_offset, and with every entry done the total is 0.
int EveningSheet::total_seconds() const
{
    for (int last = int(songs.size()) - 1; last >= 0; --last) {
        if (is_done(last))
            continue;
        const bool playing = statuses.value(last) == QLatin1String("playing");
        return planned_offset(last) + (playing ? 0 : heard_seconds(last));
    }
    return 0;
}

int paint_evening(QPagedPaintDevice *device, const EveningSheet &sheet)
{
    QPainter painter(device);
    if (!painter.isActive())
        throw std::runtime_error("the page cannot be painted");
    // Everything is laid out in points (1/72 inch), whatever the device's resolution.
    const double scale = device->logicalDpiX() / 72.0;
    painter.scale(scale, device->logicalDpiY() / 72.0);
    // Width and height come in device pixels and are turned into points like everything else: at
    // 300 dpi the scale is 300 / 72 = 4.17, so 2126 pixels are about 510 points.
    const double width = device->width() / scale;
    const double height = device->height() / (device->logicalDpiY() / 72.0);

    const QFont title_font = font_of(18, true);
    const QFont info_font = font_of(10);
    const QFont dance_font = font_of(14, true);
    const QFont detail_font = font_of(9);
    const QFont song_font = font_of(9);
    const QColor soft(90, 90, 90);

    int pages = 1;
    double y = 0;
    // Draws one line in a box whose top is the current y, cuts it with an ellipsis at width w and
    // returns the line's height. It reads y but never moves it, so callers can set several texts
    // side by side and advance y themselves.
    const auto text_line = [&](const QFont &font, const QString &text, double x, double w,
                               Qt::Alignment align, const QColor &colour = Qt::black) {
        painter.setFont(font);
        painter.setPen(colour);
        const double h = QFontMetricsF(font).height();
        painter.drawText(QRectF(x, y, w, h), int(align | Qt::AlignVCenter),
                         QFontMetricsF(font).elidedText(text, Qt::ElideRight, w));
        return h;
    };

    // The heading: name, date, planned start and end.
    y += text_line(title_font, sheet.name.isEmpty() ? _("print.untitled") : sheet.name, 0, width,
                   Qt::AlignLeft);
    y += 2;
    y += text_line(
        info_font,
        _("print.planned", {{QStringLiteral("date"), date_text(sheet.start.date())},
                            {QStringLiteral("start"), clock(sheet.start)},
                            {QStringLiteral("end"), clock(sheet.end())},
                            {QStringLiteral("total"), duration_text(sheet.total_seconds())},
                            {QStringLiteral("count"), int(sheet.songs.size())}}),
        0, width, Qt::AlignLeft, soft);
    y += 6;
    painter.setPen(QPen(Qt::black, 0.8));
    painter.drawLine(QPointF(0, y), QPointF(width, y));
    y += 6;

    // Room for the widest position number ("40.") and a gap.
    const double number_w = QFontMetricsF(dance_font)
                                .horizontalAdvance(QStringLiteral("%1.").arg(
                                    std::max<qsizetype>(9, sheet.songs.size()))) +
                            8;
    const double right_w = 70;
    const double text_x = number_w;
    const double text_w = width - number_w - right_w - 6;
    // Every block has this height whatever it contains, so the page-break test can be made before
    // anything of the block is drawn. The 8 points leave room for the separating line, drawn 3
    // points above the block's end.
    const double block_h =
        QFontMetricsF(dance_font).height() + QFontMetricsF(song_font).height() + 8;
    for (int i = 0; i < sheet.songs.size(); ++i) {
        // A block that does not fit goes whole to the next page.
        if (y + block_h > height) {
            if (!device->newPage())
                throw std::runtime_error("no new page");
            ++pages;
            y = 0;
        }
        const SongRecord &song = sheet.songs[i];
        const EntryDance dance = entry_dance(song);
        const double top = y;
        text_line(dance_font, QStringLiteral("%1.").arg(i + 1), 0, number_w - 6, Qt::AlignRight);
        // The dance large, its level and choreographer after it in small type.
        painter.setFont(dance_font);
        const QString dance_name = dance.name.isEmpty() ? _("library.no_dance") : dance.name;
        // A long name is held to the text column and elided there; a short one takes only its own
        // width, so the details can follow directly after it.
        const double dance_w =
            std::min(text_w, QFontMetricsF(dance_font).horizontalAdvance(dance_name) + 2);
        text_line(dance_font, dance_name, text_x, dance_w, Qt::AlignLeft);
        QStringList details;
        if (!dance.level.isEmpty())
            details << dance.level;
        if (!dance.choreographer.isEmpty())
            details << dance.choreographer;
        if (!song.alt_dance.isEmpty())
            details << _("print.alternative", {{QStringLiteral("dance"), song.alt_dance}});
        if (!details.isEmpty()) {
            // Centres the small details on the dance line: with line heights of 20 and 12 points
            // they start 4 points lower. The shift is taken back afterwards because the length on
            // the right is drawn at the same y.
            const double dy =
                (QFontMetricsF(dance_font).height() - QFontMetricsF(detail_font).height()) / 2;
            y += dy;
            text_line(detail_font, details.join(QStringLiteral(" · ")), text_x + dance_w + 8,
                      text_w - dance_w - 8, Qt::AlignLeft, soft);
            y -= dy;
        }
        // Right: length as heard, and the planned time, or what became of a done entry.
        text_line(dance_font, length_text(sheet.heard_seconds(i)), width - right_w, right_w,
                  Qt::AlignRight);
        y += QFontMetricsF(dance_font).height();
        text_line(song_font, song.title + QStringLiteral("  —  ") + song.artist, text_x, text_w,
                  Qt::AlignLeft, soft);
        const bool done = sheet.is_done(i);
        // planned_offset gives -1 for a done entry, so the clock time is worked out only for the
        // others.
        QString marks = done ? status_text(sheet.statuses.value(i))
                             : clock(sheet.start.addSecs(sheet.planned_offset(i)));
        if (song.is_workshop)
            marks = _("print.workshop") + QStringLiteral("  ") + marks;
        text_line(song_font, marks, width - right_w - 40, right_w + 40, Qt::AlignRight,
                  song.is_workshop && !done ? QColor(150, 60, 0) : soft);
        // Counts from the block's top rather than from the last text, so the blocks stay evenly
        // spaced.
        y = top + block_h;
        painter.setPen(QPen(QColor(200, 200, 200), 0.5));
        painter.drawLine(QPointF(text_x, y - 3), QPointF(width, y - 3));
    }
    painter.end();
    return pages;
}

void write_evening_pdf(const QString &path, const EveningSheet &sheet)
{
    // Page size, margins and resolution are set before painting, because paint_evening reads the
    // device's size and dpi once at its beginning. A path that cannot be opened leaves the painter
    // inactive, which paint_evening turns into the exception.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(sheet.name);
    writer.setCreator(QStringLiteral("Quavera Player"));
    paint_evening(&writer, sheet);
}
