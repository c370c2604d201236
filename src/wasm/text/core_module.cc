#include "wasm/text/core_module.h"

#include <wabt/binary-writer.h>
#include <wabt/feature.h>
#include <wabt/stream.h>
#include <wabt/validator.h>
#include <wabt/wast-lexer.h>
#include <wabt/wast-parser.h>

namespace tamso::wasm::text {

namespace {

std::unexpected<Error> first_error(const wabt::Errors& errors, const char* fallback) {
  for (const auto& e : errors)
    if (e.error_level == wabt::ErrorLevel::Error)
      return fail("Invalid core module text: {} at line {}, column {}", e.message, e.loc.line, e.loc.first_column);
  return fail("{}", fallback);
}

Result<std::vector<uint8_t>> assemble(std::string_view text) {
  wabt::Errors errors;
  auto lexer = wabt::WastLexer::CreateBufferLexer("component", text.data(), text.size(), &errors);
  wabt::Features features;
  wabt::WastParseOptions parse_options(features);
  std::unique_ptr<wabt::Module> module;
  if (wabt::Failed(wabt::ParseWatModule(lexer.get(), &module, &errors, &parse_options)) || !module)
    return first_error(errors, "Invalid core module text");
  wabt::ValidateOptions validate_options(features);
  if (wabt::Failed(wabt::ValidateModule(module.get(), &errors, validate_options)))
    return first_error(errors, "Invalid core module text");
  wabt::MemoryStream stream;
  wabt::WriteBinaryOptions write_options;
  write_options.features = features;
  if (wabt::Failed(wabt::WriteBinaryModule(&stream, module.get(), write_options)))
    return fail("The core module could not be written as binary");
  return std::move(stream.output_buffer().data);
}

}  // namespace

Result<std::vector<uint8_t>> core_module_binary(std::string_view text) {
  // wabt reports bad input through its error list, but may still throw on allocation failure.
  try {
    return assemble(text);
  } catch (const std::exception& e) {
    return fail("The core module text could not be assembled: {}", e.what());
  }
}

}  // namespace tamso::wasm::text
