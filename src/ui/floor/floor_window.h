#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

class FloorState;
class QScreen;

// "Dansevisning": what the dance floor reads from across the hall, on a second screen or a
// projector. The current dance fills the width in letters at least a tenth of the window's
// height when it fits; below it its level and choreographer, the song, what is next and when,
// and the DJ's message; the page's address and QR code in a corner while the phones' page is
// on. It has no controls: it only draws the floor's state. Text that does not fit is made
// smaller, never cut.
class FloorWindow : public QWidget {
    Q_OBJECT
public:
    // One piece of text as it is drawn: where, how large, and in which colour.
    struct Block {
        QString name;
        QString text;
        QRectF area;
        qreal pixel_size = 0;
        bool bold = false;
        bool wrap = false;
        QColor colour;
        // Filled behind the text (the message), or invalid for none.
        QColor background;
        Qt::Alignment align = Qt::AlignLeft;
    };

    explicit FloorWindow(FloorState *state, QWidget *parent = nullptr);

    void set_dark(bool dark);
    bool is_dark() const { return _dark; }
    // The phones' page address (empty: the page is off), shown with its QR code.
    void set_page_address(const QString &address);
    QString page_address() const { return _address; }
    // Full screen on the window's screen, without a cursor; false gives the window back.
    void set_full_screen(bool full);
    bool is_full_screen() const { return _full_screen; }
    // Puts the window on the screen (and full screen there, when it is).
    void move_to_screen(QScreen *screen);

    // The texts as they are drawn in a window of this size (tests, screenshots).
    QList<Block> blocks(const QSizeF &size) const;
    // The rectangle the QR code takes in a window of this size; empty when none is shown.
    QRectF qr_area(const QSizeF &size) const;
    // Whether a block's text, at its size, stays inside its area.
    static bool fits(const Block &block);

signals:
    // Full screen was left from the window itself (Esc) or entered (F11).
    void full_screen_changed(bool full);
    // The window was closed from its own frame.
    void closed();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void _update_accessible();
    // The largest size up to `largest` at which the text fits the area.
    static qreal fitted_size(const QString &text, const QRectF &area, qreal largest, bool bold,
                             bool wrap);

    FloorState *_state;
    bool _dark = true;
    bool _full_screen = false;
    QString _address;
    QImage _qr;
    // Where the window was before it filled the screen.
    QRect _normal_geometry;
    // Redraws the countdown between the state's changes.
    QTimer _tick;
};
