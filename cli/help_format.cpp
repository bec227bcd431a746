#include "cli/help_format.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace corvane::cli {
namespace {

// The column where option and subcommand descriptions start; a longer name
// puts its description on the next line.
constexpr size_t kDescriptionColumn = 24;
// The heading of the options every level takes (global_options.cpp).
constexpr const char* kGlobalGroup = "Global options";

size_t Leading(const std::string& line) {
  size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

// Whether a blank at `at` lies inside an example ("e.g. --time 1.5"): from
// "e.g." to the next ')', ';' or the line's end, when that is short enough to
// stand on a line of its own.
bool InExample(const std::string& line, size_t at, size_t width) {
  const size_t start = line.rfind("e.g. ", at);
  if (start == std::string::npos) return false;
  size_t end = line.find_first_of(");", start);
  if (end == std::string::npos) end = line.size();
  return at < end && end - start <= width / 2;
}

// Where a line that is too long breaks: the last blank at or before width
// that is not inside an example (an example stays with its option, whole)
// and leaves some text on the line; npos when there is none.
size_t BreakAt(const std::string& line, size_t from, size_t width) {
  size_t best = std::string::npos;
  for (size_t at = from + 1; at < line.size() && at <= width; ++at) {
    if (line[at] != ' ' || line[at - 1] == ' ') continue;
    if (InExample(line, at, width)) continue;
    best = at;
  }
  return best;
}

// hanging: what the continued lines start with; by default as many blanks
// as the line starts with.
void WrapLine(const std::string& line, size_t width, std::string& out, std::optional<std::string> hang = {}) {
  const size_t indent = Leading(line);
  const std::string hanging = hang ? *hang : std::string(indent < width / 2 ? indent : 0, ' ');
  std::string rest = line;
  for (;;) {
    if (rest.size() <= width) {
      out += rest;
      return;
    }
    const size_t start = Leading(rest);
    size_t at = BreakAt(rest, start, width);
    if (at == std::string::npos) {
      // One word longer than the width: it stands alone.
      at = rest.find(' ', start);
      if (at == std::string::npos) {
        out += rest;
        return;
      }
    }
    out += rest.substr(0, at) + "\n";
    size_t next = at;
    while (next < rest.size() && rest[next] == ' ') ++next;
    rest = hanging + rest.substr(next);
  }
}

// A name in the first column, its text wrapped beside it.
std::string Entry(const std::string& name, const std::string& text, size_t width) {
  const size_t column = std::min(kDescriptionColumn, width / 2);
  std::string head = "  " + name;
  if (text.empty()) return head + "\n";
  if (head.size() + 1 < column) {
    head += std::string(column - head.size(), ' ');
  } else {
    head += "\n" + std::string(column, ' ');
  }
  std::string wrapped;
  WrapLine(std::string(column, ' ') + text, width, wrapped);
  return head + wrapped.substr(column) + "\n";
}

// A footer wrapped as WrapLines does, but for the commands of its
// examples ("  corvane ..." under "Example:" or "Examples:"), which stay
// whole on their line to be copied as they are.
std::string WrapFooter(const std::string& text, size_t width) {
  std::string out;
  std::istringstream lines(text);
  bool examples = false;
  bool first = true;
  for (std::string line; std::getline(lines, line);) {
    if (!first) out += "\n";
    first = false;
    if (line == "Example:" || line == "Examples:") examples = true;
    if (line.empty()) examples = false;
    if (examples && Leading(line) == 2) {
      out += line;
    } else {
      WrapLine(line, width, out);
    }
  }
  if (!text.empty() && text.back() == '\n') out += "\n";
  return out;
}

class WrappingFormatter final : public CLI::Formatter {
 public:
  explicit WrappingFormatter(size_t width) : width_(width) {}

  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    return Entry(make_option_name(opt, is_positional) + make_option_opts(opt), make_option_desc(opt), width_);
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    return Entry(sub->get_display_name(true), sub->get_description(), width_);
  }
  // CLI11's layout, with one blank line (not two) between option groups.
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::string out = make_description(app) + make_usage(app, name) + make_positionals(app);
    // A command's own options first, the options of every level after them.
    std::vector<std::string> groups = app->get_groups();
    std::stable_partition(groups.begin(), groups.end(), [](const std::string& g) { return g != kGlobalGroup; });
    for (const std::string& group : groups) {
      const std::vector<const CLI::Option*> options =
          app->get_options([&](const CLI::Option* opt) { return opt->get_group() == group && opt->nonpositional(); });
      if (!group.empty() && !options.empty()) out += make_group(group, false, options);
    }
    return out + make_subcommands(app, mode) + "\n" + make_footer(app);
  }
  // A usage line too long goes on under its command's name.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string usage = CLI::Formatter::make_usage(app, std::move(name));
    if (!usage.empty() && usage.back() == '\n') usage.pop_back();
    std::string out;
    WrapLine(usage, width_, out, std::string(7, ' '));
    return out + "\n";
  }
  std::string make_description(const CLI::App* app) const override {
    const std::string text = app->get_description();
    return text.empty() ? std::string{} : WrapLines(text, width_) + "\n";
  }
  std::string make_footer(const CLI::App* app) const override {
    const std::string text = app->get_footer();
    return text.empty() ? std::string{} : WrapFooter(text, width_) + "\n";
  }

 private:
  size_t width_;
};

void Use(CLI::App& app, const std::shared_ptr<CLI::Formatter>& formatter) {
  app.formatter(formatter);
  for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) Use(*sub, formatter);
}

}  // namespace

size_t HelpWidth() {
  size_t width = 80;
  const char* columns = std::getenv("COLUMNS");
  char* end = nullptr;
  const long given = columns != nullptr ? std::strtol(columns, &end, 10) : 0;
  winsize size{};
  if (columns != nullptr && *columns != '\0' && *end == '\0' && given > 0) {
    width = static_cast<size_t>(given);
  } else if (::isatty(STDOUT_FILENO) != 0 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    width = size.ws_col;
  }
  return std::max(width, kNarrowestHelp);
}

std::string WrapLines(const std::string& text, size_t width) {
  std::string out;
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (!first) out += "\n";
    first = false;
    WrapLine(line, width, out);
  }
  if (!text.empty() && text.back() == '\n') out += "\n";
  return out;
}

void UseWrappingHelp(CLI::App& app, size_t width) { Use(app, std::make_shared<WrappingFormatter>(width)); }

}  // namespace corvane::cli
