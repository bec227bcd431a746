// The help texts at the width of the terminal they are read on: every line
// of an option, a subcommand, a description or a footer wrapped at word
// boundaries, continued under its own start, so that no line runs past the
// width; only the commands of the examples stay whole, to be copied as they
// are. man/ builds the man pages from the same help at the width of their
// text.
#pragma once

#include <cstddef>
#include <string>

namespace CLI {
class App;
}

namespace corvane::cli {

// Help wraps at no fewer columns than this, whatever it is told.
inline constexpr size_t kNarrowestHelp = 40;

// The width help wraps at: $COLUMNS when it is a number, else the width of
// the terminal on standard output, else (not a terminal) 80; never below
// kNarrowestHelp.
size_t HelpWidth();

// Each line of text wrapped at width: a line that is too long breaks at its
// last blank before the width, and its rest continues indented as far as
// the line's own text starts (a line "  key: value" goes on under "key").
// A word longer than the whole width stands alone on its line.
std::string WrapLines(const std::string& text, size_t width);

// Gives app (and, through it, every subcommand made after) a formatter that
// lays help out at width.
void UseWrappingHelp(CLI::App& app, size_t width);

}  // namespace corvane::cli
