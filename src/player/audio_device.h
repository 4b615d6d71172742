#pragma once

#include <QList>
#include <QString>

// One audio output device as libVLC names it: the identifier to select it with and its
// human-readable description.
struct AudioDevice {
    QString id;
    QString name;
};

using AudioDeviceList = QList<AudioDevice>;
