// Platform sound: the volume row clamps and logs its level, sounds play through ALSA's
// default device (a null device from the test's own ~/.asoundrc), and without a device
// or a mixer every call reports failure.
#include "foundation/platform_files.h"
#include "foundation/platform_sound.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>

namespace {

// Writes small wave files and an ALSA configuration into the test folder and checks what the sound
// calls return for them. The le16, le32 and wave helpers build the bytes, and useNullDevice makes
// that folder the working directory so that bare file names are found there. haveMixer splits the
// two mixer tests, so one of them is skipped on any given machine. Nothing checks audible output,
// only return values, volume and log text.
std::string le32(uint32_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}
std::string le16(uint16_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)};
}

// A PCM wave file of the given samples.
std::string wave(uint16_t channels, uint32_t rate, uint16_t bits, const std::string &samples) {
    // Format tag 1 is plain PCM. Byte rate and block size follow from the other values: stereo, 8
    // bits at 11025 Hz gives 22050 bytes a second and 2 bytes a frame.
    std::string fmt = le16(1) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                      le16(uint16_t(channels * bits / 8)) + le16(bits);
    // The LIST chunk is there to be skipped. Its size of 3 is odd, so a pad byte follows that the
    // size does not count; a reader that forgets it misses the data chunk by one byte.
    std::string body = "WAVE" + std::string("fmt ") + le32(uint32_t(fmt.size())) + fmt + "LIST" + le32(3) +
                       "abc" + std::string(1, '\0') + "data" + le32(uint32_t(samples.size())) + samples;
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

// A mixer that opens but has no elements counts as none. The handle is closed whether or not the
// later steps succeed.
bool haveMixer() {
    snd_mixer_t *m = nullptr;
    if (snd_mixer_open(&m, 0) < 0) return false;
    bool ok = snd_mixer_attach(m, "default") == 0 && snd_mixer_selem_register(m, nullptr, nullptr) == 0 &&
              snd_mixer_load(m) == 0 && snd_mixer_first_elem(m);
    snd_mixer_close(m);
    return ok;
}

void useNullDevice() {
    qpt::writeFile(qpt::testDir() + "/.asoundrc", "pcm.!default { type null }\n");
    SYS_setWorkingDir((qpt::testDir() + "/").c_str());
}

} // namespace

TEST(PlatformSound, VolumeIsClampedAndLoggedAsALevel) {
    qpt::LogCapture log(1);
    SND_setVolumePercent(150);
    EXPECT_EQ(SND_getVolume(), 100);
    SND_setVolumePercent(-5);
    EXPECT_EQ(SND_getVolume(), 0);
    SND_setVolumePercent(50);
    EXPECT_EQ(SND_getVolume(), 50);
    std::string text = log.text();
    // 100 percent is 0xFFFF, and 50 percent is 65535 * 50 / 100 = 32767 after rounding down, which
    // is 0x7FFF.
    EXPECT_NE(text.find("Set volume: R:0xFFFF, L:0xFFFF\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Set volume: R:0x0, L:0x0\n"), std::string::npos);
    EXPECT_NE(text.find("Set volume: R:0x7FFF, L:0x7FFF\n"), std::string::npos);
}

TEST(PlatformSound, WithoutAMixerTheVolumeIsUnknownAndNotApplied) {
    if (haveMixer()) GTEST_SKIP() << "this machine has a mixer; the no-device path is not reachable";
    qpt::LogCapture log(2);
    SND_init();
    EXPECT_EQ(SND_getVolume(), -1);
    EXPECT_EQ(SND_setVolume(40), 0);
    EXPECT_NE(log.text().find("Failed to get wave out device capabilities, "), std::string::npos)
        << log.text();
}

TEST(PlatformSound, WithAMixerTheVolumeRoundTrips) {
    if (!haveMixer()) GTEST_SKIP() << "no ALSA mixer on this machine (no sound card)";
    SND_init();
    int before = SND_getVolume();
    ASSERT_GE(before, 0);
    ASSERT_EQ(SND_setVolume(40), 1);
    // Initializing again before reading is meant to test the level the mixer holds. The tolerance
    // of 2 allows for mixers with coarse steps.
    SND_init();
    EXPECT_NEAR(SND_getVolume(), 40, 2);
    SND_setVolume(before);
}

TEST(PlatformSound, WavesAndBeepsPlayOnTheDefaultDevice) {
    useNullDevice();
    std::string samples;
    for (int i = 0; i < 2000; i++)
        samples += le16(uint16_t(i * 37));
    qpt::writeFile(qpt::testDir() + "/ding.wav", wave(1, 8000, 16, samples));
    // 0x80 is the middle of unsigned 8-bit samples, so this is silence: 4000 bytes are 2000 stereo
    // frames.
    qpt::writeFile(qpt::testDir() + "/stereo8.wav", wave(2, 11025, 8, std::string(4000, '\x80')));
    EXPECT_EQ(SND_play("ding.wav"), 1);
    EXPECT_EQ(SND_play("stereo8.wav"), 1) << "a new sound replaces the one playing";
    SND_waitIdle();
    // The file on disk is ding.wav, so the name has to be found regardless of letter case.
    EXPECT_EQ(SND_playMarked("DING.WAV"), 1);
    EXPECT_EQ(SYS_beep(), 1);
    SND_waitIdle();
}

TEST(PlatformSound, BrokenOrMissingFilesAreRefused) {
    useNullDevice();
    std::string good = wave(1, 8000, 16, std::string(200, '\0'));
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"short.wav", "RIFF"},
        {"notwave.wav", "RIFF" + le32(4) + "AVI "},
        {"float.wav", wave(1, 8000, 32, std::string(64, '\0'))},
        {"cut.wav", good.substr(0, good.size() - 50)},
        {"huge.wav", "RIFF" + le32(100) + "WAVE" + "fmt " + le32(0xFFFFFFF0u)},
        {"empty.wav", wave(1, 8000, 16, "")},
    };
    // Each file breaks one thing. cut.wav announces 200 data bytes but holds 150, float.wav has
    // format tag 1 with 32 bits a sample, and huge.wav has a chunk size so near the 32-bit limit
    // that adding an offset to it could wrap. empty.wav is well formed but has no samples.
    for (const Case &c : cases) {
        qpt::writeFile(qpt::testDir() + "/" + c.name, c.bytes);
        EXPECT_EQ(SND_play(c.name), 0) << c.name;
    }
    EXPECT_EQ(SND_play("missing.wav"), 0);
    EXPECT_EQ(SND_play(""), 0);
}

TEST(PlatformSound, WithoutADeviceNothingPlays) {
    qpt::writeFile(qpt::testDir() + "/.asoundrc", "pcm.!default { type hw card 99 }\n");
    SYS_setWorkingDir((qpt::testDir() + "/").c_str());
    // The file itself is valid, so the 0 below comes from the device.
    qpt::writeFile(qpt::testDir() + "/ding.wav", wave(1, 8000, 16, std::string(200, '\0')));
    EXPECT_EQ(SND_play("ding.wav"), 0);
    EXPECT_EQ(SYS_beep(), 0);
}
