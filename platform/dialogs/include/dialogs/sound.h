// Asynchronous sound playback by file name. A request returns at once; a new
// request stops the sound still playing. No such file: nothing is played and
// nothing is reported. No working sound output (no sound server, say):
// nothing is played, and one line on standard error says so once per run in
// place of the audio backend's own repeated warnings.
#pragma once

#include <QString>
#include <QStringView>
#include <functional>

namespace corvane::dialogs {

// Asks for the sound file to be played. Returns whether playback was
// started (false: no file, no device). Any thread may ask; the sound is
// handled on the user-interface thread.
bool PlaySoundFile(QStringView path);

// Tests and hosts without sound replace the player; an empty player brings
// the real one back. Returns the player installed before.
using SoundPlayer = std::function<bool(const QString& path)>;
SoundPlayer SetSoundPlayer(SoundPlayer player);

}  // namespace corvane::dialogs
