#pragma once

#include <QString>

// Start-up, before anything loads libVLC: the installed application carries its own VLC
// plug-ins in a folder "plugins" beside the executable, and libVLC must be told so.
//
// The application counts as packaged when that folder holds at least one VLC plug-in
// (a file named *_plugin.so, *_plugin.dll or *_plugin.dylib, at any depth). A build or a
// system install has no such folder and uses the system's plug-ins.

// Sets VLC_PLUGIN_PATH to <executable folder>/plugins when packaged and the variable has
// no value yet. Returns true when it set the variable.
bool prepare_vlc_plugin_path();

// The same for an explicit executable folder.
bool prepare_vlc_plugin_path(const QString &executable_dir);

// Whether executable_dir has a "plugins" folder with VLC plug-ins in it.
bool has_bundled_vlc_plugins(const QString &executable_dir);
