// Platform sound: the output volume, sound files and the beep, through ALSA's default
// device. Without a device (or a mixer for the volume) the calls report failure.
// Declared elsewhere too: SYS_ also in engine/pointer.h, foundation/builtin_pages.h,
// foundation/platform_files.h, foundation/platform_net.h, foundation/platform_system.h,
// foundation/platform_time.h, foundation/registry.h, foundation/streams.h, foundation/textconv.h.
#pragma once

void SND_init();     // installs "QP_Volume" (debug_level 2: logs the device block)
int SND_getVolume(); // percent, read from the device when first asked for, -1 without one
void SND_setVolumePercent(int percent); // "QP_Volume" set: clamped to 0..100, stored and applied
int SND_setVolume(int percent);         // both channels; 1 when the mixer took it, else 0
// Plays a RIFF/WAVE file (PCM, 8 or 16 bits) named relative to the working folder, in the
// background; a new sound ends the one playing. 1 when it started.
int SND_play(const char *name);
int SND_playMarked(const char *name);
int SYS_beep();      // 1400 Hz for 250 ms, in the background; 1 when it started

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
void SND_waitIdle(); // waits until the sound playing has ended (shutdown and tests)
void SND_release();  // the engine's close: stops the player, gives ALSA's configuration back
