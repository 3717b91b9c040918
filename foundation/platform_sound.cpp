// Platform sound over ALSA: the mixer of the default card for the volume, the default PCM
// device for sounds. One player thread at a time; a new sound stops the one playing.
#include "foundation/platform_sound.h"

#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The ALSA functions used here, bound when sound or the volume is first used: a host that never
// plays a sound nor reads or sets the volume never loads the library.
// clang-format off
#define QP_ALSA_FUNCTIONS(F) \
    F(snd_card_get_name) F(snd_card_next) F(snd_config_update_free_global) F(snd_lib_error_set_handler) \
    F(snd_mixer_attach) F(snd_mixer_close) F(snd_mixer_elem_next) F(snd_mixer_find_selem) \
    F(snd_mixer_first_elem) F(snd_mixer_load) F(snd_mixer_open) F(snd_mixer_selem_get_playback_volume) \
    F(snd_mixer_selem_get_playback_volume_range) F(snd_mixer_selem_has_playback_volume) \
    F(snd_mixer_selem_id_set_name) F(snd_mixer_selem_id_sizeof) F(snd_mixer_selem_is_playback_mono) \
    F(snd_mixer_selem_register) F(snd_mixer_selem_set_playback_volume_all) F(snd_pcm_close) \
    F(snd_pcm_drain) F(snd_pcm_drop) F(snd_pcm_hw_params_any) F(snd_pcm_hw_params_get_channels_max) \
    F(snd_pcm_hw_params_sizeof) F(snd_pcm_hw_params_test_channels) F(snd_pcm_hw_params_test_format) \
    F(snd_pcm_hw_params_test_rate) F(snd_pcm_open) F(snd_pcm_recover) F(snd_pcm_set_params) \
    F(snd_pcm_writei)
// clang-format on
// Bound once per process; null when the library is missing (then no sound and no volume, as
// without a device).
SYS_LIBRARY_TABLE(Alsa, loadAlsa, QP_ALSA_FUNCTIONS, "libasound.so.2")

// The bound library: only called after loadAlsa() answered.
const Alsa &alsa() {
    return *loadAlsa();
}

std::atomic<int> g_volume{-1};

struct Sound {
    unsigned rate = 0;
    unsigned channels = 0;
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    unsigned frameBytes = 0;
    std::vector<uint8_t> data;
};

// The player: one thread, stopped and joined before the next sound and at the engine's close.
// Never destroyed: a player still joinable when the process ends must not end it (a joinable
// std::thread's destructor does).
std::mutex g_playerLock;
std::thread &g_player = *new std::thread;
std::atomic<bool> g_stop{false};

void stopPlayer() {
    std::lock_guard<std::mutex> hold(g_playerLock);
    g_stop.store(true);
    if (g_player.joinable()) g_player.join();
    g_stop.store(false);
}

// ALSA's own messages would go to standard error; failures are reported by the results.
void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

std::atomic<bool> g_alsaUsed{false}; // the library was bound (its configuration may be held)

// false when the library is missing: nothing can be played or set.
bool alsaReady() {
    if (!loadAlsa()) return false;
    static std::once_flag once;
    std::call_once(once, [] {
        alsa().snd_lib_error_set_handler(quietAlsa);
        g_alsaUsed.store(true);
    });
    return true;
}

// The playback volume element of the default card: "Master", else "PCM", else the first
// element with a playback volume. Null (mixer closed) when there is none.
snd_mixer_elem_t *openVolume(snd_mixer_t **mixer) {
    *mixer = nullptr;
    if (!alsaReady()) return nullptr;
    if (alsa().snd_mixer_open(mixer, 0) < 0) return nullptr;
    if (alsa().snd_mixer_attach(*mixer, "default") < 0 ||
        alsa().snd_mixer_selem_register(*mixer, nullptr, nullptr) < 0 || alsa().snd_mixer_load(*mixer) < 0) {
        alsa().snd_mixer_close(*mixer);
        *mixer = nullptr;
        return nullptr;
    }
    snd_mixer_elem_t *found = nullptr;
    for (const char *name : {"Master", "PCM"}) {
        // The id's size is the library's: its storage is taken as the library says.
        std::vector<unsigned char> sidStore(alsa().snd_mixer_selem_id_sizeof());
        auto *sid = reinterpret_cast<snd_mixer_selem_id_t *>(sidStore.data());
        alsa().snd_mixer_selem_id_set_name(sid, name);
        snd_mixer_elem_t *e = alsa().snd_mixer_find_selem(*mixer, sid);
        if (e && alsa().snd_mixer_selem_has_playback_volume(e)) {
            found = e;
            break;
        }
    }
    for (snd_mixer_elem_t *e = alsa().snd_mixer_first_elem(*mixer); !found && e;
         e = alsa().snd_mixer_elem_next(e))
        if (alsa().snd_mixer_selem_has_playback_volume(e)) found = e;
    if (!found) {
        alsa().snd_mixer_close(*mixer);
        *mixer = nullptr;
    }
    return found;
}

// The level of one channel as a 16-bit value (0..0xFFFF).
unsigned channelLevel(snd_mixer_elem_t *e, snd_mixer_selem_channel_id_t channel) {
    long min = 0, max = 0, value = 0;
    alsa().snd_mixer_selem_get_playback_volume_range(e, &min, &max);
    if (alsa().snd_mixer_selem_get_playback_volume(e, channel, &value) < 0 || max <= min) return 0;
    return static_cast<unsigned>((value - min) * 0xFFFF / (max - min));
}

void logDeviceBlock() {
    snd_mixer_t *mixer = nullptr;
    snd_mixer_elem_t *e = openVolume(&mixer);
    int card = -1;
    if (!e || alsa().snd_card_next(&card) < 0 || card < 0) {
        LOG_printInt(0, "Failed to get wave out device capabilities, %d \n", card < 0 ? -ENODEV : -ENOENT);
        if (mixer) alsa().snd_mixer_close(mixer);
        return;
    }
    unsigned left = channelLevel(e, SND_MIXER_SCHN_FRONT_LEFT);
    unsigned right =
        alsa().snd_mixer_selem_is_playback_mono(e) ? left : channelLevel(e, SND_MIXER_SCHN_FRONT_RIGHT);
    LOG_printStr(0, "Wave out device capabilities:\n", nullptr);
    char line[128];
    std::snprintf(line, sizeof line, " Volume R:0x%X, L:0x%X\n", right, left);
    LOG_printStr(0, "%s", line);
    LOG_printInt(0, " Mid: %d\n", card);
    LOG_printInt(0, " Pid: %d\n", 0);
    LOG_printInt(0, " DriverVersion: %d\n", SND_LIB_VERSION);
    char *cardName = nullptr;
    alsa().snd_card_get_name(card, &cardName);
    LOG_printStr(0, " Pname: \"%s\"\n", cardName ? cardName : "");
    std::free(cardName);
    // The formats the default device accepts, in the order of the wave-out format bits.
    snd_pcm_t *pcm = nullptr;
    int formats = 0;
    std::string formatLines;
    int channels = 1;
    if (alsa().snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
        std::vector<unsigned char> hwStore(alsa().snd_pcm_hw_params_sizeof());
        auto *hw = reinterpret_cast<snd_pcm_hw_params_t *>(hwStore.data());
        alsa().snd_pcm_hw_params_any(pcm, hw);
        unsigned maxChannels = 1;
        if (alsa().snd_pcm_hw_params_get_channels_max(hw, &maxChannels) == 0 && maxChannels >= 2)
            channels = 2;
        struct {
            unsigned rate;
            const char *text;
        } rates[] = {{11025, "11.025 kHz"}, {22050, "22.05 kHz"}, {44100, "44.1 kHz"}};
        int bit = 0;
        for (const auto &r : rates)
            for (unsigned ch : {1u, 2u})
                for (snd_pcm_format_t f : {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE}) {
                    alsa().snd_pcm_hw_params_any(pcm, hw);
                    bool ok = alsa().snd_pcm_hw_params_test_rate(pcm, hw, r.rate, 0) == 0 &&
                              alsa().snd_pcm_hw_params_test_channels(pcm, hw, ch) == 0 &&
                              alsa().snd_pcm_hw_params_test_format(pcm, hw, f) == 0;
                    if (ok) {
                        formats |= 1 << bit;
                        formatLines += std::string(" - ") + r.text + (ch == 1 ? ", mono, " : ", stereo, ") +
                                       (f == SND_PCM_FORMAT_U8 ? "8-bit\n" : "16-bit\n");
                    }
                    bit++;
                }
        alsa().snd_pcm_close(pcm);
    }
    LOG_printInt(0, " Formats: %d\n", formats);
    LOG_printStr(0, "%s", formatLines.c_str());
    LOG_printInt(0, " Channels: %d", channels);
    LOG_printStr(0, " (%s)\n", channels == 2 ? "stereo" : "mono");
    int support = 0x4; // volume control
    if (!alsa().snd_mixer_selem_is_playback_mono(e)) support |= 0x8;
    LOG_printInt(0, " Support: %d\n", support);
    if (support & 0x8) LOG_printStr(0, " - Supports separate left and right volume control.\n", nullptr);
    LOG_printStr(0, " - Supports volume control.\n", nullptr);
    LOG_printStr(0, "\n", nullptr);
    alsa().snd_mixer_close(mixer);
}

// Reads a RIFF/WAVE file of PCM samples; false when it is anything else. Every chunk length
// is checked against what the file still holds.
bool readWave(FILE *f, Sound &s) {
    auto u32 = [](const uint8_t *p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    auto u16 = [](const uint8_t *p) { return unsigned(p[0]) | unsigned(p[1]) << 8; };
    int64_t size = SYS_fsize(f);
    uint8_t head[12];
    if (size < 12 || std::fread(head, 1, 12, f) != 12) return false;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    int64_t left = size - 12;
    bool haveFormat = false;
    unsigned bits = 0;
    while (left >= 8) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, f) != 8) return false;
        left -= 8;
        uint32_t length = u32(chunk + 4);
        if (length > left) return false;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fmt[16];
            if (length < 16 || std::fread(fmt, 1, 16, f) != 16) return false;
            if (u16(fmt) != 1) return false; // PCM only
            s.channels = u16(fmt + 2);
            s.rate = u32(fmt + 4);
            bits = u16(fmt + 14);
            if (length > 16 && std::fseek(f, static_cast<long>(length - 16), SEEK_CUR) != 0) return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return false;
            s.data.resize(length);
            if (length && std::fread(s.data.data(), 1, length, f) != length) return false;
            break;
        } else if (std::fseek(f, static_cast<long>(length), SEEK_CUR) != 0) {
            return false;
        }
        left -= length + (length & 1);
        if (length & 1) std::fgetc(f); // chunks are padded to even lengths
    }
    if (!haveFormat || s.data.empty() || s.channels < 1 || s.channels > 2 || s.rate < 1000 || s.rate > 192000)
        return false;
    if (bits == 8)
        s.format = SND_PCM_FORMAT_U8;
    else if (bits == 16)
        s.format = SND_PCM_FORMAT_S16_LE;
    else
        return false;
    s.frameBytes = s.channels * bits / 8;
    s.data.resize(s.data.size() / s.frameBytes * s.frameBytes);
    return !s.data.empty();
}

// Opens the default device for the sound and plays it on the player thread.
int startSound(Sound sound) {
    if (!alsaReady()) return 0;
    stopPlayer();
    snd_pcm_t *pcm = nullptr;
    if (alsa().snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return 0;
    if (alsa().snd_pcm_set_params(pcm, sound.format, SND_PCM_ACCESS_RW_INTERLEAVED, sound.channels,
                                  sound.rate, 1, 500000) < 0) {
        alsa().snd_pcm_close(pcm);
        return 0;
    }
    std::lock_guard<std::mutex> hold(g_playerLock);
    g_player = std::thread([pcm, s = std::move(sound)] {
        size_t frames = s.data.size() / s.frameBytes;
        size_t done = 0;
        while (done < frames && !g_stop.load()) {
            snd_pcm_uframes_t chunk = static_cast<snd_pcm_uframes_t>(std::min<size_t>(frames - done, 1024));
            snd_pcm_sframes_t n = alsa().snd_pcm_writei(pcm, s.data.data() + done * s.frameBytes, chunk);
            if (n < 0) n = alsa().snd_pcm_recover(pcm, static_cast<int>(n), 1);
            if (n < 0) break;
            done += static_cast<size_t>(n);
        }
        if (g_stop.load())
            alsa().snd_pcm_drop(pcm);
        else
            alsa().snd_pcm_drain(pcm);
        alsa().snd_pcm_close(pcm);
    });
    return 1;
}

} // namespace

// The device's volume is read when first asked for, not at start: reading it loads the library.
int SND_getVolume() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (g_volume.load() >= 0) return; // set meanwhile: the device holds that
        snd_mixer_t *mixer = nullptr;
        if (snd_mixer_elem_t *e = openVolume(&mixer)) {
            int unread = -1;
            g_volume.compare_exchange_strong(
                unread, static_cast<int>(channelLevel(e, SND_MIXER_SCHN_FRONT_LEFT) * 100 / 65535));
            alsa().snd_mixer_close(mixer);
        }
    });
    return g_volume.load();
}

void SND_setVolumePercent(int percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    g_volume.store(percent);
    SND_setVolume(percent);
}

static int volumeGet() {
    return SND_getVolume();
}

void SND_init() {
    if (QP_Settings.debug_level >= 2) logDeviceBlock();
    SYS_publishVariable({"QP_Volume", 0, nullptr, nullptr, nullptr, volumeGet, SND_setVolumePercent});
}

int SND_setVolume(int percent) {
    long level = static_cast<long>(percent) * 65535 / 100;
    if (level < 0) level = 0;
    if (level > 0xFFFF) level = 0xFFFF;
    if (QP_Settings.debug_level != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Set volume: R:0x%lX, L:0x%lX\n", level, level);
        LOG_printStr(0, "%s", line);
        LOG_flush();
    }
    snd_mixer_t *mixer = nullptr;
    snd_mixer_elem_t *e = openVolume(&mixer);
    if (!e) return 0;
    long min = 0, max = 0;
    alsa().snd_mixer_selem_get_playback_volume_range(e, &min, &max);
    int rc = alsa().snd_mixer_selem_set_playback_volume_all(e, min + (max - min) * level / 0xFFFF);
    alsa().snd_mixer_close(mixer);
    return rc == 0 ? 1 : 0;
}

int SND_play(const char *name) {
    if (!name || !*name) return 0;
    FILE *f = SYS_fopen(name, "rb");
    if (!f) return 0;
    Sound sound;
    bool ok = readWave(f, sound);
    std::fclose(f);
    return ok ? startSound(std::move(sound)) : 0;
}

int SND_playMarked(const char *name) {
    return SND_play(name);
}

int SYS_beep() {
    Sound tone;
    tone.rate = 22050;
    tone.channels = 1;
    tone.format = SND_PCM_FORMAT_S16_LE;
    tone.frameBytes = 2;
    int frames = static_cast<int>(tone.rate) / 4; // 250 ms
    tone.data.resize(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; i++) {
        auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1400.0 * i / tone.rate));
        tone.data[static_cast<size_t>(i) * 2] = static_cast<uint8_t>(v & 0xFF);
        tone.data[static_cast<size_t>(i) * 2 + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    return startSound(std::move(tone));
}

// ALSA keeps its parsed configuration for the process: given back at the engine's close, after
// the player has stopped, while nothing else of the engine plays (not in an exit handler, which
// would run while the engine thread may still play). The next sound reads it again.
void SND_release() {
    stopPlayer();
    if (g_alsaUsed.load()) alsa().snd_config_update_free_global();
}

void SND_waitIdle() {
    std::lock_guard<std::mutex> hold(g_playerLock);
    if (g_player.joinable()) g_player.join();
}
