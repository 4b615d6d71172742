#include "ui/floor/floor_window.h"

#include "event/floor_state.h"
#include "translations/translations.h"
#include "ui/floor/qr_image.h"
#include "ui/palette.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cmath>

using translations::_;

namespace {

// The share of the window's height each row may take, from the top, and the largest letters
// in it. The dance's letters are at least a tenth of the height whenever its name fits so.
constexpr qreal MARGIN = 0.04;
constexpr qreal PHASE_ROW = 0.08, PHASE_TEXT = 0.06;
constexpr qreal DANCE_ROW = 0.36, DANCE_TEXT = 0.16;
constexpr qreal LINE_ROW = 0.08, LINE_TEXT = 0.065;
constexpr qreal SONG_ROW = 0.07, SONG_TEXT = 0.045;
constexpr qreal GAP = 0.025;
constexpr qreal NEXT_ROW = 0.12, NEXT_TEXT = 0.075;
constexpr qreal MESSAGE_ROW = 0.12, MESSAGE_TEXT = 0.065;
constexpr qreal QR_SIDE = 0.22;
// Nothing is drawn smaller than this; a text that needs less still fits by wrapping.
constexpr qreal SMALLEST_PX = 6;

QString time_text(int seconds)
{
    seconds = std::max(seconds, 0);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString joined(const QStringList &parts, const QString &separator)
{
    QStringList present;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            present << part;
    }
    return present.join(separator);
}

// "⏱ 85 %" for a dance played off its recorded tempo; empty at 100 %.
QString tempo_mark(const FloorDance &dance)
{
    if (dance.tempo_percent == 100)
        return QString();
    return _("tempo.mark", {{QStringLiteral("percent"), QString::number(dance.tempo_percent)}});
}

QFont font_of(qreal pixel_size, bool bold)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(1, qRound(pixel_size)));
    font.setBold(bold);
    return font;
}

int text_flags(bool wrap, Qt::Alignment align = Qt::AlignLeft)
{
    if (!(align & Qt::AlignVertical_Mask))
        align |= Qt::AlignVCenter;
    return align.toInt() | (wrap ? Qt::TextWordWrap : 0);
}

}  // namespace

FloorWindow::FloorWindow(FloorState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    setWindowFlag(Qt::Window);
    setWindowTitle(_("floor.window_title"));
    setObjectName(QStringLiteral("floor_window"));
    setMinimumSize(480, 270);
    resize(1280, 720);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The DJ's keys belong to the main window: showing the floor, or a click on it, must
    // never take them away in the middle of an evening.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    connect(_state, &FloorState::changed, this, qOverload<>(&QWidget::update));
    connect(_state, &FloorState::changed, this, &FloorWindow::_update_accessible);
    _update_accessible();
    _tick.setInterval(500);
    connect(&_tick, &QTimer::timeout, this, [this] {
        if (_state->countdown())
            update();
    });
    _tick.start();
}

void FloorWindow::set_dark(bool dark)
{
    _dark = dark;
    update();
}

void FloorWindow::set_page_address(const QString &address)
{
    _address = address;
    // A code of 4 px modules is scaled up when drawn; dark on light reads on either theme.
    _qr = address.isEmpty() ? QImage() : qr_image(address, 4);
    update();
    _update_accessible();
}

void FloorWindow::set_full_screen(bool full)
{
    if (full && !_full_screen)
        _normal_geometry = geometry();
    _full_screen = full;
    if (full) {
        setCursor(Qt::BlankCursor);
        // The whole screen even where no window manager answers the full-screen request.
        if (const QScreen *on = screen())
            setGeometry(on->geometry());
        showFullScreen();
    } else {
        unsetCursor();
        if (isFullScreen())
            showNormal();
        if (_normal_geometry.isValid())
            setGeometry(_normal_geometry);
    }
}

void FloorWindow::move_to_screen(QScreen *screen)
{
    if (!screen)
        return;
    const bool full = _full_screen && isVisible();
    if (full)
        showNormal();
    if (windowHandle())
        windowHandle()->setScreen(screen);
    const QRect area = screen->availableGeometry();
    QRect frame(QPoint(), size().boundedTo(area.size()));
    frame.moveCenter(area.center());
    setGeometry(frame);
    if (full)
        showFullScreen();
}

QRectF FloorWindow::qr_area(const QSizeF &size) const
{
    if (_qr.isNull())
        return QRectF();
    const qreal side = std::min(size.height() * QR_SIDE, size.width() * 0.25);
    const qreal margin = size.height() * MARGIN;
    // Room below the code for the address in small letters.
    const qreal label = size.height() * 0.035;
    return QRectF(size.width() - margin - side, size.height() - margin - label - side, side, side);
}

QList<FloorWindow::Block> FloorWindow::blocks(const QSizeF &size) const
{
    const qreal h = size.height();
    const qreal w = size.width();
    const qreal margin = h * MARGIN;
    const QRectF qr = qr_area(size);
    const qreal full_width = w - 2 * margin;
    // The rows level with the code keep clear of it.
    const qreal beside_qr = qr.isEmpty() ? full_width : qr.left() - 2 * margin;

    const QColor text = _dark ? QColor(0xec, 0xee, 0xf4) : QColor(0x11, 0x12, 0x14);
    const QColor muted = palette::on_theme(palette::STATUS_PENDING, _dark);
    const QColor accent = palette::on_theme(palette::ACCENT, _dark);
    const QColor next_colour = palette::on_theme(palette::STATUS_NEXT, _dark);

    const FloorState::Phase phase = _state->phase();
    const std::optional<FloorDance> &current = _state->current();
    const std::optional<FloorDance> &next = _state->next();
    const std::optional<FloorState::Countdown> countdown = _state->countdown();

    QStringList phase_parts;
    if (phase == FloorState::Phase::Paused)
        phase_parts << _("floor.paused");
    if (current && current->workshop)
        phase_parts << _("floor.workshop");
    if (countdown && countdown->target == FloorState::Target::Now)
        phase_parts << _("floor.starts_in",
                         {{QStringLiteral("time"), time_text(countdown->seconds)}});

    QString dance;
    if (current)
        dance = current->dance;
    else if (_state->starting_soon())
        dance = _("floor.starting_soon");
    else if (phase == FloorState::Phase::Finished)
        dance = _("floor.finished");
    else
        dance = _("floor.waiting");

    QString next_text;
    if (next) {
        next_text =
            _("floor.next",
              {{QStringLiteral("dance"),
                joined({next->dance, next->level, tempo_mark(*next)}, QStringLiteral(" · "))}});
        if (countdown && countdown->target == FloorState::Target::Next)
            next_text +=
                QStringLiteral("  ") +
                _("floor.next_in", {{QStringLiteral("time"), time_text(countdown->seconds)}});
    }

    QList<Block> out;
    qreal y = margin;
    const auto add = [&](const QString &name, const QString &content, qreal row, qreal largest,
                         bool bold, bool wrap, const QColor &colour, qreal width,
                         const QColor &background = QColor()) {
        const QRectF area(margin, y, width, h * row);
        y += h * row;
        if (content.isEmpty())
            return;
        // Text on a ground keeps clear of the ground's rounded edge.
        const QRectF inner =
            background.isValid() ? area.adjusted(h * 0.02, h * 0.01, -h * 0.02, -h * 0.01) : area;
        Block block{name, content, inner, 0, bold, wrap, colour, background};
        block.pixel_size = fitted_size(content, inner, h * largest, bold, wrap);
        out.append(block);
    };
    add(QStringLiteral("phase"), phase_parts.join(QStringLiteral("  ·  ")), PHASE_ROW, PHASE_TEXT,
        true, false, accent, full_width);
    add(QStringLiteral("dance"), dance, DANCE_ROW, DANCE_TEXT, true, true, text, full_width);
    // A short name sits on its level line rather than float in the middle of its room.
    if (!out.isEmpty() && out.last().name == QLatin1String("dance"))
        out.last().align = Qt::AlignLeft | Qt::AlignBottom;
    add(QStringLiteral("line"),
        current ? joined({current->level, current->choreographer, tempo_mark(*current)},
                         QStringLiteral("  ·  "))
                : QString(),
        LINE_ROW, LINE_TEXT, false, false, text, full_width);
    add(QStringLiteral("song"),
        current ? joined({current->title, current->artist}, QStringLiteral("  —  ")) : QString(),
        SONG_ROW, SONG_TEXT, false, false, muted, full_width);
    y += h * GAP;
    add(QStringLiteral("next"), next_text, NEXT_ROW, NEXT_TEXT, true, true, next_colour, beside_qr);
    y += h * GAP;
    add(QStringLiteral("message"), _state->message(), MESSAGE_ROW, MESSAGE_TEXT, true, true,
        _dark ? palette::ON_ACCENT : QColor(Qt::white), beside_qr, accent);
    if (!qr.isEmpty()) {
        const QRectF label(qr.left() - qr.width(), qr.bottom() + h * 0.005, qr.width() * 2,
                           h * 0.03);
        const QString shown = _("floor.phones", {{QStringLiteral("address"), _address}});
        Block block{QStringLiteral("address"), shown, label, 0, false, false, muted, {}};
        block.pixel_size = fitted_size(shown, label, h * 0.025, false, false);
        block.align = Qt::AlignRight;
        out.append(block);
    }
    return out;
}

qreal FloorWindow::fitted_size(const QString &text, const QRectF &area, qreal largest, bool bold,
                               bool wrap)
{
    const auto fits_at = [&](qreal px) {
        return fits(Block{QString(), text, area, px, bold, wrap, QColor(), QColor()});
    };
    if (fits_at(largest))
        return largest;
    qreal low = SMALLEST_PX;
    qreal high = largest;
    // Whole pixels are all a font has; a dozen halvings find the largest that fits.
    while (high - low > 0.5) {
        const qreal middle = (low + high) / 2;
        if (fits_at(middle))
            low = middle;
        else
            high = middle;
    }
    return std::floor(low);
}

bool FloorWindow::fits(const Block &block)
{
    const QFontMetricsF metrics(font_of(block.pixel_size, block.bold));
    if (!block.wrap)
        return metrics.horizontalAdvance(block.text) <= block.area.width() &&
               metrics.height() <= block.area.height();
    // Wrapped: every word must fit the width on its own line, and the lines the height.
    const QRectF needed = metrics.boundingRect(QRectF(QPointF(), QSizeF(block.area.width(), 1e6)),
                                               text_flags(true), block.text);
    return needed.width() <= block.area.width() + 0.5 && needed.height() <= block.area.height();
}

void FloorWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(rect(), _dark ? QColor(0x11, 0x13, 0x17) : QColor(0xf4, 0xf5, 0xf8));
    for (const Block &block : blocks(size())) {
        if (block.background.isValid()) {
            const qreal pad = height() * 0.012;
            painter.setPen(Qt::NoPen);
            painter.setBrush(block.background);
            const QFontMetricsF metrics(font_of(block.pixel_size, block.bold));
            const QRectF used =
                metrics.boundingRect(block.area, text_flags(block.wrap, block.align), block.text);
            painter.drawRoundedRect(used.adjusted(-2 * pad, -pad, 2 * pad, pad), pad, pad);
        }
        painter.setFont(font_of(block.pixel_size, block.bold));
        painter.setPen(block.colour);
        painter.drawText(block.area, text_flags(block.wrap, block.align), block.text);
    }
    const QRectF qr = qr_area(size());
    if (!qr.isEmpty())
        painter.drawImage(qr, _qr);
}

void FloorWindow::_update_accessible()
{
    // What a screen reader (or a test) reads is what the floor reads: the dance on now as the
    // name, the rest of the texts as the description.
    QString name;
    QStringList rest;
    for (const Block &block : blocks(size())) {
        if (block.name == QLatin1String("dance"))
            name = block.text;
        else if (block.name != QLatin1String("address"))
            rest << block.text;
    }
    if (accessibleName() != name)
        setAccessibleName(name);
    const QString description = rest.join(QStringLiteral(". "));
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

bool FloorWindow::event(QEvent *event)
{
    // Should the window manager activate it anyway (a click), the keys go back at once to
    // the window it was opened from.
    if (event->type() == QEvent::WindowActivate && parentWidget()) {
        QWidget *owner = parentWidget()->window();
        QTimer::singleShot(0, owner, [owner] {
            owner->raise();
            owner->activateWindow();
        });
    }
    return QWidget::event(event);
}

void FloorWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && _full_screen) {
        set_full_screen(false);
        emit full_screen_changed(false);
        return;
    }
    if (event->key() == Qt::Key_F11) {
        set_full_screen(!_full_screen);
        emit full_screen_changed(_full_screen);
        return;
    }
    QWidget::keyPressEvent(event);
}

void FloorWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    emit closed();
}
