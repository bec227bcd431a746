// The technologies a simulated card answers in, each named as scenarios
// name it.
#pragma once

namespace corvane::sim {

enum class Technology { kIso14443A, kIso14443B, kIso14443BI, kAskCts, kFelica, kStSri, kIso15693 };
const char* TechnologyName(Technology technology);

}  // namespace corvane::sim
