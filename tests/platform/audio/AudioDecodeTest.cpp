// MP3 decoded through FFmpeg against FFmpeg's own plain decode of a file made
// at test time by libmp3lame; MIDI rendered against FluidSynth's plain
// render loop with the same font; the cap on what a sound may claim.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}
#include "platform/audio/AudioDecode.h"
#include "tests/platform/AudioTestSupport.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace audio_decode_test {

using namespace audiotest;

// FFmpeg's plain loop: open the file by name, decode every packet, convert
// to interleaved 16-bit at the stream's own rate.
std::vector<int16_t> PlainDecode(const std::string& path, int& channels, int& rate) {
    std::vector<int16_t> out;
    AVFormatContext* fmt = nullptr;
    // On failure the caller's channels and rate stay as they were and the result is empty, which
    // the test checks before using them.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, fmt->streams[index]->codecpar);
    avcodec_open2(c, codec, nullptr);
    AVPacket* p = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    SwrContext* swr = nullptr;
    auto take = [&] {
        while (avcodec_receive_frame(c, f) == 0) {
            // The converter is made from the first decoded frame, whose layout, rate and sample
            // format are then known for certain, and is kept for all later frames.
            if (!swr) {
                channels = f->ch_layout.nb_channels;
                rate = f->sample_rate;
                // Layout and rate are the same on both sides, so the conversion changes the sample
                // format alone and cannot add resampling differences to the reference.
                swr_alloc_set_opts2(&swr, &f->ch_layout, AV_SAMPLE_FMT_S16, rate, &f->ch_layout,
                                    static_cast<AVSampleFormat>(f->format), rate, 0, nullptr);
                swr_init(swr);
            }
            // The block has room for 64 frames more than the input, matching the output limit
            // passed to swr_convert. Only the n frames really written are kept.
            std::vector<int16_t> block(static_cast<size_t>(f->nb_samples) * channels + 64 * channels);
            auto* dst = reinterpret_cast<uint8_t*>(block.data());
            const int n = swr_convert(swr, &dst, f->nb_samples + 64,
                                      const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
            out.insert(out.end(), block.begin(), block.begin() + n * channels);
            av_frame_unref(f);
        }
    };
    while (av_read_frame(fmt, p) >= 0) {
        // A file may hold packets of other streams, such as a cover picture; those are released
        // without being decoded.
        if (p->stream_index == index && avcodec_send_packet(c, p) >= 0) take();
        av_packet_unref(p);
    }
    // A null packet tells the decoder that the input has ended, and the last call of take collects
    // the frames it still held back. Without it the reference would lose its tail.
    avcodec_send_packet(c, nullptr);
    take();
    swr_free(&swr);
    av_frame_free(&f);
    av_packet_free(&p);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
    return out;
}

TEST(Mp3Decoding, AnMp3MadeByLibmp3lameDecodesAsFFmpegsOwnDecodeOfTheFile) {
    // Two seconds of stereo, long enough that the half-second cap further down cuts real sound.
    const std::vector<int16_t> pcm = Sine(44100 * 2, 2, 44100, 330, 0.6);
    const std::vector<uint8_t> mp3 = EncodeMp3(pcm, 2, 44100);
    ASSERT_GT(mp3.size(), 10000u) << "libmp3lame encodes";
    ZScratchFile file("plain.mp3");
    {
        FILE* f = std::fopen(file.path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(mp3.data(), 1, mp3.size(), f);
        // The file has to be closed, and so flushed, before the plain decode opens it by name.
        std::fclose(f);
    }
    int channels = 0, rate = 0;
    const std::vector<int16_t> expected = PlainDecode(file.path, channels, rate);
    ASSERT_FALSE(expected.empty());

    ZDecodedAudio decoded;
    ASSERT_EQ(ZDecodeMp3(mp3, decoded), 7);
    EXPECT_EQ(decoded.format.formatTag, 1);
    EXPECT_EQ(decoded.format.channels, channels);
    EXPECT_EQ(decoded.format.samplesPerSecond, static_cast<uint32_t>(rate));
    EXPECT_EQ(decoded.format.bitsPerSample, 16);
    // Two channels of 2 bytes each.
    EXPECT_EQ(decoded.format.blockAlign, 4);
    EXPECT_FALSE(decoded.capped);
    // The decoded samples are held as bytes and the reference as 16-bit values, hence the factor
    // of 2.
    ASSERT_EQ(decoded.samples.size(), expected.size() * 2);
    EXPECT_EQ(std::memcmp(decoded.samples.data(), expected.data(), decoded.samples.size()), 0);

    // Half a second at most: cut there.
    ZDecodedAudio capped;
    ASSERT_EQ(ZDecodeMp3(mp3, capped, 0.5), 7);
    EXPECT_TRUE(capped.capped);
    // 0.5 s × 44100 = 22050 frames, and the comparison after it shows that they are the unchanged
    // beginning of the full decode.
    EXPECT_EQ(capped.FrameCount(), 22050u);
    EXPECT_EQ(std::memcmp(capped.samples.data(), expected.data(), capped.samples.size()), 0);
}

TEST(Mp3Decoding, BytesWithoutMp3AudioAreRefused) {
    ZDecodedAudio out;
    const std::vector<uint8_t> none;
    EXPECT_EQ(ZDecodeMp3(none, out), -1);
    std::vector<uint8_t> junk(5000);
    // A fixed byte pattern, so that each run refuses the same data.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 31 + 7);
    EXPECT_EQ(ZDecodeMp3(junk, out), -1);
    // A refused decode leaves no partial samples behind.
    EXPECT_TRUE(out.samples.empty());
    // A WAV file is no MP3 to the mp3 demuxer alone.
    const std::vector<uint8_t> wav = ReadFile(GenPath("wav/second.wav"));
    EXPECT_EQ(ZDecodeMp3(wav, out), -1);
}

// FluidSynth's plain loop with the same font: 64 frames at a time while
// the player plays.
std::vector<int16_t> PlainRender(const std::vector<uint8_t>& midi) {
    std::vector<int16_t> out;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 44100);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_synth_sfload(synth, ZMidiSoundFontPath(), 1);
    fluid_player_t* player = new_fluid_player(synth);
    fluid_player_add_mem(player, midi.data(), midi.size());
    fluid_player_play(player);
    // 64 stereo frames are 128 values.
    int16_t block[128];
    while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING) {
        // Left and right go into the same block, starting at 0 and 1 and both advancing by 2,
        // which interleaves them.
        fluid_synth_write_s16(synth, 64, block, 0, 2, block, 1, 2);
        out.insert(out.end(), block, block + 128);
    }
    // The player uses the synthesiser and the synthesiser uses the settings, so they are deleted
    // in that order.
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return out;
}

TEST(MidiRendering, AHandWrittenTuneMatchesFluidSynthsPlainRenderLoop) {
    const std::vector<uint8_t> midi = ReadFile(GenPath("midi/tune.mid"));
    ASSERT_FALSE(midi.empty());
    ZDecodedAudio rendered;
    ASSERT_EQ(ZRenderMidi(midi, rendered), 7);
    EXPECT_EQ(rendered.format.channels, 2);
    EXPECT_EQ(rendered.format.samplesPerSecond, 44100u);
    EXPECT_EQ(rendered.format.bitsPerSample, 16);
    const std::vector<int16_t> expected = PlainRender(midi);
    // Two beats at 120 a minute, then the notes' release.
    EXPECT_GE(rendered.FrameCount(), 44100u);
    // The two lengths may differ by up to 1024 frames, about 23 ms, so the comparison below covers
    // just the part both have.
    EXPECT_NEAR(double(rendered.FrameCount()), double(expected.size() / 2), 1024.0);
    const auto* got = reinterpret_cast<const int16_t*>(rendered.samples.data());
    const size_t n = std::min(rendered.samples.size() / 2, expected.size());
    double signal = 0, diff = 0, tune = 0;
    for (size_t i = 0; i < n; ++i) {
        signal += double(expected[i]) * expected[i];
        // The differences are squared in double, where long sums of 16-bit squares cannot
        // overflow.
        diff += double(got[i] - expected[i]) * (got[i] - expected[i]);
        // 88200 interleaved values are 44100 stereo frames, the first second of the tune.
        if (i < 88200) tune += double(got[i]) * got[i];
    }
    ASSERT_GT(std::sqrt(tune / 88200), 300.0) << "the tune is audible";
    // The root mean square of the error must stay under 2 percent of the reference's own: for a
    // reference level of 1000 that is less than 20. A small tolerance is allowed here, unlike in
    // the MP3 test, which compares bytes.
    EXPECT_LT(std::sqrt(diff / n), 0.02 * std::sqrt(signal / n));
}

TEST(MidiRendering, ATempoThatAsksForYearsStopsAtTheCap) {
    const std::vector<uint8_t> midi = ReadFile(GenPath("midi/endless.mid"));
    ZDecodedAudio rendered;
    ASSERT_EQ(ZRenderMidi(midi, rendered, 2.0), 7);
    EXPECT_TRUE(rendered.capped);
    // 2 s × 44100 = 88200 frames. Reaching the cap is still a success, reported through the flag.
    EXPECT_EQ(rendered.FrameCount(), 88200u);
    EXPECT_EQ(kZMaxDecodedSeconds, 1200.0) << "the documented cap: twenty minutes";
}

TEST(MidiRendering, BytesThatAreNoMidiFileAreRefused) {
    ZDecodedAudio rendered;
    const std::vector<uint8_t> wav = ReadFile(GenPath("wav/hundred.wav"));
    EXPECT_EQ(ZRenderMidi(wav, rendered), -1);
    std::vector<uint8_t> header = ReadFile(GenPath("midi/tune.mid"));
    header.resize(20);  // the header chunk and a track cut off
    EXPECT_EQ(ZRenderMidi(header, rendered), -1);
}

// Every MIDI sound of the process renders on one synthesiser that loaded the
// sound font once; a sound cut off by the cap leaves nothing sounding in the
// next, which renders exactly as the first did.
TEST(MidiRendering, SoundsShareOneLoadOfTheSoundFontAndStartAfresh) {
    const std::vector<uint8_t> tune = ReadFile(GenPath("midi/tune.mid"));
    const std::vector<uint8_t> endless = ReadFile(GenPath("midi/endless.mid"));
    ZDecodedAudio first, cut, again;
    ASSERT_EQ(ZRenderMidi(tune, first), 7);
    // The capped render stands between two renders of the same tune; a note or controller left
    // over from it would change the second one.
    ASSERT_EQ(ZRenderMidi(endless, cut, 0.5), 7);
    ASSERT_EQ(ZRenderMidi(tune, again), 7);
    EXPECT_EQ(ZMidiSoundFontLoads(), 1);
    // Equality is byte for byte, without the tolerance used against the plain loop.
    EXPECT_EQ(again.samples, first.samples);
}

}  // namespace audio_decode_test
