/*
 * Builds the help text for one command level. render_help() turns each visible argument into an
 * Item holding both the one-line and the paragraph form, adds the built-in options, and then
 * writes the form that applies. Each Item keeps its left column twice, plain and styled, because
 * padding must be measured on the text without styling. The two forms differ in layout: the short
 * one aligns descriptions in a column, the long one indents paragraphs below each entry.
 */
#include "cli/detail/help.h"

#include <algorithm>

#include "cli/display_width.h"
#include "cli/style.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::cli::detail {

namespace {

constexpr std::string_view kLongIndent = "          ";

// One row of a help section: what the user types, and what it does.
struct Item {
  std::string spec_plain;
  std::string spec_styled;
  std::string short_text;               // help and suffixes on one line
  std::vector<std::string> paragraphs;  // long form
};

std::string heading(std::string_view title, bool styled) {
  return paint(title, Style{.bold = true, .underline = true}.enabled_if(styled));
}

// An unset variable is shown like an empty one, as "[env: NAME=]"; the value goes through
// utf8::lossy() because it may hold bytes that are not UTF-8.
std::string env_note(const ArgSpec& arg, const Environment& env) {
  const auto value = env(arg.env);
  return "[env: " + arg.env + "=" + (value ? utf8::lossy(*value) : std::string()) + "]";
}

std::string possible_values_note(const ArgSpec& arg) {
  std::string names;
  for (const auto& value : arg.possible_values) {
    if (!names.empty()) names += ", ";
    names += value.name;
  }
  return "[possible values: " + names + "]";
}

bool values_have_help(const ArgSpec& arg) {
  return std::any_of(arg.possible_values.begin(), arg.possible_values.end(),
                     [](const PossibleValue& value) { return !value.help.empty(); });
}

// Empty pieces are dropped, so "a\n\n\n\nb" gives "a" and "b", and an empty text gives no
// paragraph. A single line feed stays inside its paragraph.
std::vector<std::string> split_paragraphs(std::string_view text) {
  std::vector<std::string> paragraphs;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto at = text.find("\n\n", start);
    const auto piece = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (!piece.empty()) paragraphs.emplace_back(piece);
    if (at == std::string_view::npos) break;
    start = at + 2;
  }
  return paragraphs;
}

// Returns only the spaces, counted in terminal columns rather than bytes; the comparison keeps the
// unsigned subtraction from wrapping when `plain` is wider than `width`.
std::string pad(std::string_view plain, std::size_t width) {
  const std::size_t used = display_width(plain);
  return std::string(used < width ? width - used : 0, ' ');
}

Item arg_item(const ArgSpec& arg, const Environment& env, bool styled) {
  Item item;
  const Style bold = Style::bold_text().enabled_if(styled);
  if (arg.kind == ArgKind::Positional) {
    const std::string name = value_name(arg);
    item.spec_plain = arg.required ? "<" + name + ">" : "[" + name + "]";
    item.spec_styled = item.spec_plain;
  } else {
    std::string literal;
    if (arg.short_name != 0) literal += std::string("-") + arg.short_name;
    if (arg.short_name != 0 && !arg.long_name.empty()) literal += ", ";
    if (!arg.long_name.empty()) literal += "--" + arg.long_name;
    std::string tail;
    if (arg.kind == ArgKind::Option) tail = " <" + value_name(arg) + ">";
    if (arg.kind == ArgKind::Count) tail = "...";
    // Four spaces stand in for "-x, ", so long names line up whether or not the option has a short
    // one.
    const std::string lead = arg.short_name == 0 ? "    " : "";
    item.spec_plain = lead + literal + tail;
    item.spec_styled = lead + paint(literal, bold) + tail;
  }

  std::vector<std::string> notes;
  if (!arg.env.empty()) notes.push_back(env_note(arg, env));
  if (!arg.possible_values.empty()) notes.push_back(possible_values_note(arg));
  item.short_text = arg.help;
  // Notes follow the help after a space; without help text the first note starts the line.
  for (const auto& note : notes) item.short_text += (item.short_text.empty() ? "" : " ") + note;

  item.paragraphs = split_paragraphs(arg.long_help.empty() ? arg.help : arg.long_help);
  if (!arg.env.empty()) item.paragraphs.push_back(env_note(arg, env));
  if (values_have_help(arg)) {
    std::size_t width = 0;
    for (const auto& value : arg.possible_values) width = std::max(width, display_width(value.name));
    std::string block = "Possible values:";
    for (const auto& value : arg.possible_values) {
      block += "\n- " + value.name;
      // Pads between the colon and the help, so with names "info" and "error" (width 5) "- info:"
      // gets two spaces and "- error:" gets one.
      if (!value.help.empty()) block += ":" + pad(value.name, width) + " " + value.help;
    }
    item.paragraphs.push_back(std::move(block));
  } else if (!arg.possible_values.empty()) {
    item.paragraphs.push_back(possible_values_note(arg));
  }
  return item;
}

Item builtin_item(std::string_view literal, std::string text, bool styled) {
  Item item;
  item.spec_plain = std::string(literal);
  item.spec_styled = paint(literal, Style::bold_text().enabled_if(styled));
  // Copied here before the next line moves `text` away; with the two lines swapped this field
  // could lose its text.
  item.short_text = text;
  item.paragraphs = {std::move(text)};
  return item;
}

void write_short_items(std::string& out, const std::vector<Item>& items, std::size_t width) {
  for (const auto& item : items) {
    out += "  " + item.spec_styled;
    // Padding is added only when text follows, so an entry without help leaves no trailing spaces.
    if (!item.short_text.empty()) out += pad(item.spec_plain, width) + "  " + item.short_text;
    out += '\n';
  }
}

void write_long_items(std::string& out, const std::vector<Item>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += '\n';
    out += "  " + items[i].spec_styled + "\n";
    for (std::size_t p = 0; p < items[i].paragraphs.size(); ++p) {
      if (p > 0) out += '\n';
      for (std::string_view line : text::split(items[i].paragraphs[p], '\n')) {
        // Empty lines get no indent, so they carry no trailing spaces either.
        if (!line.empty()) out += kLongIndent;
        out += line;
        out += '\n';
      }
    }
  }
}

std::string commands_section(const CommandSpec& command, bool styled) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& sub : command.subcommands) rows.emplace_back(sub.name, sub.about);
  if (command.help_subcommand) rows.emplace_back("help", "Print this message or the help of the given subcommand(s)");
  // This column is measured on its own, apart from the width that arguments and options share in
  // render_help().
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, display_width(row.first));
  std::string out = heading("Commands:", styled) + "\n";
  for (const auto& [name, about] : rows) {
    out += "  " + paint(name, Style::bold_text().enabled_if(styled));
    if (!about.empty()) out += pad(name, width) + "  " + about;
    out += '\n';
  }
  return out;
}

}  // namespace

std::string render_help(const CommandPath& path, HelpForm requested, const Environment& env, bool styled) {
  const CommandSpec& command = path.current();
  const bool has_long = path.has_long_help();
  const bool long_form = requested == HelpForm::Long && has_long;

  std::vector<Item> arguments, options;
  for (const auto& [arg, level] : path.visible_args()) {
    (arg->kind == ArgKind::Positional ? arguments : options).push_back(arg_item(*arg, env, styled));
  }
  std::string help_text = "Print help";
  // Without long texts both forms are the same, so neither hint is added.
  if (has_long) help_text += long_form ? " (see a summary with '-h')" : " (see more with '--help')";
  options.push_back(builtin_item("-h, --help", help_text, styled));
  if (path.has_version()) options.push_back(builtin_item("-V, --version", "Print version", styled));

  std::string out;
  // The long form can be due to an argument's long help alone, in which case the head is still
  // `about`.
  const std::string& head = long_form && !command.long_about.empty() ? command.long_about : command.about;
  if (!head.empty()) out += head + "\n\n";
  out += heading("Usage:", styled) + " " + usage_line(path, styled) + "\n";
  if (!command.subcommands.empty()) out += "\n" + commands_section(command, styled);

  // One width covers both sections, so descriptions in Arguments and Options start in the same
  // column. The long form does not use it.
  std::size_t width = 0;
  for (const auto* section : {&arguments, &options}) {
    for (const auto& item : *section) width = std::max(width, display_width(item.spec_plain));
  }
  const auto write_section = [&](std::string_view title, const std::vector<Item>& items) {
    // Options always has the -h entry, so only Arguments can be empty here.
    if (items.empty()) return;
    out += "\n" + heading(title, styled) + "\n";
    if (long_form) {
      write_long_items(out, items);
    } else {
      write_short_items(out, items, width);
    }
  };
  write_section("Arguments:", arguments);
  write_section("Options:", options);
  return out;
}

}  // namespace tamso::cli::detail
