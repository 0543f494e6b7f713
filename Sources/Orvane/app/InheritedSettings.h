#pragma once

#include <QString>

class SettingsStore;

// One-time import of the earlier tool's settings file (".skelby_settings.json" in the home folder)
// into the settings store. The store's "inheritedFromPython" marker is set before the file is read,
// so the import is attempted at most once per store; it fills only keys that hold no value yet and
// never reports anything. Main thread, synchronous (it reads one small file).
namespace InheritedSettings {

// Called once per windowed run by the application object, before any window reads a setting: imports
// into the shared store from the user's home folder.
void applyIfNeeded();

// The same import into a given store from the settings file in homePath.
void applyIfNeeded(SettingsStore &store, const QString &homePath);

} // namespace InheritedSettings
