// The demo's two dialog templates and its pictures, registered once at start.
#pragma once

namespace corvane::tapora {

// Registers templates 102 and 103. Safe to call more than once.
void RegisterTaporaTemplates();

// Makes bitmaps 130-133 and icon 128 available to the dialogs: the pictures
// built into the program, when the build made them.
void RegisterTaporaResources();

}  // namespace corvane::tapora
