/*
 * Encodes the text with libqrencode and paints its module grid into an image, each dark module as
 * a filled square, inside a light border.
 */
#include "ui/floor/qr_image.h"

#include <qrencode.h>

#include <memory>

namespace {

// The blank border a reader needs around the code, in modules.
constexpr int QUIET_ZONE = 4;

}  // namespace

QImage qr_image(const QString &text, int module_px, const QColor &dark, const QColor &light)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library choose the smallest symbol that holds the text; the deleter frees
    // the code on each return.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code || module_px <= 0)
        return QImage();
    const int width = code->width;
    // The border counts on both sides: 21 modules at 4 pixels give (21 + 8) * 4 = 116 pixels.
    const int side = (width + 2 * QUIET_ZONE) * module_px;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(light);
    const QRgb ink = dark.rgb();
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // The lowest bit of each module says black.
            if (!(code->data[y * width + x] & 1))
                continue;
            for (int dy = 0; dy < module_px; ++dy) {
                auto *line =
                    reinterpret_cast<QRgb *>(image.scanLine((y + QUIET_ZONE) * module_px + dy));
                for (int dx = 0; dx < module_px; ++dx)
                    line[(x + QUIET_ZONE) * module_px + dx] = ink;
            }
        }
    }
    return image;
}
