#include "wasm/text/core_module.h"

#include <algorithm>

#include <wabt/binary-writer.h>
#include <wabt/feature.h>
#include <wabt/stream.h>
#include <wabt/validator.h>
#include <wabt/wast-lexer.h>
#include <wabt/wast-parser.h>

namespace tamso::wasm::text {

namespace {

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
  return fail("Invalid core module text at line {}, column {}", origin.line, origin.column);
}

Result<std::vector<uint8_t>> assemble(std::string_view text, const Origin& origin) {
  wabt::Errors errors;
  auto lexer = wabt::WastLexer::CreateBufferLexer("component", text.data(), text.size(), &errors);
  wabt::Features features;
  features.enable_exceptions();  // tags, as V8 accepts them
  wabt::WastParseOptions parse_options(features);
  std::unique_ptr<wabt::Module> module;
  if (wabt::Failed(wabt::ParseWatModule(lexer.get(), &module, &errors, &parse_options)) || !module)
    return first_error(errors, origin);
  wabt::ValidateOptions validate_options(features);
  if (wabt::Failed(wabt::ValidateModule(module.get(), &errors, validate_options)))
    return first_error(errors, origin);
  wabt::MemoryStream stream;
  wabt::WriteBinaryOptions write_options;
  write_options.features = features;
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
