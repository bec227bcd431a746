#include "app/resources/beep.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace corvane::tapora::resources {

namespace {

struct Tone {
  double frequency;  // Hz
  double length;     // seconds
  double level;      // peak, as a fraction of full scale
};

// B5 then E6, a rising fourth: reads as "done" rather than as an alarm. The
// second tone is longer and decays like a struck bell.
constexpr Tone kTones[] = {{987.77, 0.060, 0.60}, {1318.51, 0.095, 0.65}};
constexpr double kGap = 0.012;     // silence between the tones
constexpr double kAttack = 0.004;  // fades keep both ends of each tone at zero: no click
constexpr double kRelease = 0.015;

void appendTone(std::vector<std::int16_t>& out, const Tone& tone, int rate) {
  const int n = static_cast<int>(std::lround(tone.length * rate));
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double toEnd = static_cast<double>(n - 1 - i) / rate;
    double envelope = std::exp(-t * 14.0);
    if (t < kAttack) envelope *= t / kAttack;
    if (toEnd < kRelease) envelope *= toEnd / kRelease;
    const double phase = 2.0 * std::numbers::pi * tone.frequency * t;
    // A faint octave overtone makes the tone rounder on small loudspeakers.
    const double wave = 0.9 * std::sin(phase) + 0.1 * std::sin(2.0 * phase);
    out.push_back(static_cast<std::int16_t>(std::lround(wave * envelope * tone.level * 32767.0)));
  }
}

void put16(std::FILE* f, std::uint16_t v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

void put32(std::FILE* f, std::uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

}  // namespace

std::vector<std::int16_t> makeBeep() {
  std::vector<std::int16_t> samples;
  appendTone(samples, kTones[0], kBeepSampleRate);
  samples.insert(samples.end(), static_cast<std::size_t>(std::lround(kGap * kBeepSampleRate)), 0);
  appendTone(samples, kTones[1], kBeepSampleRate);
  return samples;
}

bool writeWav(const std::string& path, const std::vector<std::int16_t>& samples, int sampleRate) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  put32(f, 36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);  // fmt chunk size for plain PCM
  put16(f, 1);   // PCM
  put16(f, 1);   // mono
  put32(f, static_cast<std::uint32_t>(sampleRate));
  put32(f, static_cast<std::uint32_t>(sampleRate) * 2);  // bytes per second
  put16(f, 2);                                           // bytes per sample frame
  put16(f, 16);                                          // bits per sample
  std::fwrite("data", 1, 4, f);
  put32(f, dataBytes);
  for (std::int16_t s : samples) put16(f, static_cast<std::uint16_t>(s));
  const bool ok = !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

}  // namespace corvane::tapora::resources
