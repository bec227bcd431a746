#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::tapora::resources {

// The card-read confirmation: two rising sine tones, 16-bit PCM mono.
inline constexpr int kBeepSampleRate = 22050;

std::vector<std::int16_t> makeBeep();

// A canonical RIFF/WAVE file (one fmt and one data chunk) holding the
// samples; false when the file cannot be written completely.
bool writeWav(const std::string& path, const std::vector<std::int16_t>& samples, int sampleRate);

}  // namespace corvane::tapora::resources
