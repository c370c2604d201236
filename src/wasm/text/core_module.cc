/*
 * Assembles one core module with wabt in a fixed order: fill in table indices, parse, validate,
 * then write to memory. Parsing and validation report into one shared error list, from which
 * first_error picks an entry and shifts it from module coordinates to file coordinates using
 * Origin. The public function wraps the whole run and turns exceptions into ordinary errors.
 */
#include "wasm/text/core_module.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include <wabt/binary-writer.h>
#include <wabt/feature.h>
#include <wabt/stream.h>
#include <wabt/validator.h>
#include <wabt/wast-lexer.h>
#include <wabt/wast-parser.h>

namespace tamso::wasm::text {

namespace {

// Where the module's first character stands in its file; line and column both count from 1.
struct Origin {
  uint32_t line;
  uint32_t column;
};

std::unexpected<Error> first_error(const wabt::Errors& errors, const Origin& origin) {
  for (const auto& e : errors) {
    if (e.error_level != wabt::ErrorLevel::Error) continue;
    // wabt counts from the start of the module text; the first line of it starts mid-line in the file.
    auto line = static_cast<uint32_t>(e.loc.line);
    auto column = static_cast<uint32_t>(e.loc.first_column);
    if (line <= 1) column += origin.column - 1;
    return fail("Invalid core module text: {} at line {}, column {}", e.message, origin.line + std::max(line, 1u) - 1,
                column);
  }
  // Reached when wabt failed without listing an entry of level Error; the module's start is the
  // best place known.
  return fail("Invalid core module text at line {}, column {}", origin.line, origin.column);
}

// wabt's parser wants the table index that the text format lets table instructions leave out (it
// means table 0): writes it in where it is missing. Strings and comments are passed over.
std::string with_table_indices(std::string_view text) {
  static constexpr std::string_view kOps[] = {"table.get", "table.set", "table.size", "table.grow", "table.fill"};
  // strchr also finds the terminating NUL, so '\0' has to be excluded by hand.
  auto is_idchar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || (c != '\0' && std::strchr("!#$%&'*+-./:<=>?@\\^_`|~", c));
  };
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      // A backslash at the very end makes the scan step past the text, so `end` is clamped before
      // the copy.
      end = std::min(end + 1, text.size());
      out.append(text.substr(i, end - i));
      i = end;
    } else if (text.substr(i, 2) == ";;") {
      size_t end = text.find('\n', i);
      end = end == std::string_view::npos ? text.size() : end;
      out.append(text.substr(i, end - i));
      i = end;
    } else if (text.substr(i, 2) == "(;") {
      // Block comments nest.
      size_t end = i + 2;
      // Depth for "(; a (; b ;) c ;)" runs 1, 2, 1, 0. An unclosed comment is copied through to
      // the end of the text.
      for (int depth = 1; end < text.size() && depth > 0;) {
        if (text.substr(end, 2) == "(;") depth++, end += 2;
        else if (text.substr(end, 2) == ";)") depth--, end += 2;
        else ++end;
      }
      out.append(text.substr(i, end - i));
      i = end;
    } else if (is_idchar(c)) {
      // Takes the longest run of identifier characters, so "$table.get" is one word and does not
      // match the instruction inside it.
      size_t end = i;
      while (end < text.size() && is_idchar(text[end])) ++end;
      std::string_view word = text.substr(i, end - i);
      out.append(word);
      i = end;
      if (std::find(std::begin(kOps), std::end(kOps), word) == std::end(kOps)) continue;
      size_t next = i;
      while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
      // "(table.get (i32.const 1))" becomes "(table.get 0 (i32.const 1))", while "table.get $t"
      // and "table.get 1" stay as they are. `i` still points before the white space, which the
      // following passes copy.
      bool has_index = next < text.size() && (text[next] == '$' || std::isdigit(static_cast<unsigned char>(text[next])));
      if (!has_index) out += " 0";
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

Result<std::vector<uint8_t>> assemble(std::string_view source, const Origin& origin) {
  std::string text = with_table_indices(source);
  wabt::Errors errors;
  auto lexer = wabt::WastLexer::CreateBufferLexer("component", text.data(), text.size(), &errors);
  // Parser, validator and writer all get this same set; otherwise one stage could refuse what
  // another let through.
  wabt::Features features;
  features.enable_exceptions();  // tags, as V8 accepts them
  wabt::WastParseOptions parse_options(features);
  std::unique_ptr<wabt::Module> module;
  if (wabt::Failed(wabt::ParseWatModule(lexer.get(), &module, &errors, &parse_options)) || !module)
    return first_error(errors, origin);
  wabt::ValidateOptions validate_options(features);
  // Parsing alone does not check the types of function bodies, so this has to pass before anything
  // is written.
  if (wabt::Failed(wabt::ValidateModule(module.get(), &errors, validate_options)))
    return first_error(errors, origin);
  wabt::MemoryStream stream;
  wabt::WriteBinaryOptions write_options;
  write_options.features = features;
  // The writer takes no error list, so this message has no line or column.
  if (wabt::Failed(wabt::WriteBinaryModule(&stream, module.get(), write_options)))
    return fail("The core module could not be written as binary");
  return std::move(stream.output_buffer().data);
}

}  // namespace

Result<std::vector<uint8_t>> core_module_binary(std::string_view text, uint32_t line, uint32_t column) {
  // wabt reports bad input through its error list, but may still throw on allocation failure.
  try {
    return assemble(text, Origin{line, column});
  } catch (const std::exception& e) {
    return fail("The core module text could not be assembled: {}", e.what());
  }
}

}  // namespace tamso::wasm::text
