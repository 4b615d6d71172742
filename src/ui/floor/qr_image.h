#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// The text as a QR code, dark modules on a light ground with the quiet zone around it, each
// module `module_px` pixels square; a null image when it cannot be encoded.
QImage qr_image(const QString &text, int module_px, const QColor &dark = Qt::black,
                const QColor &light = Qt::white);
