/*
 * Sorts a file by its first four bytes: a binary file goes straight on, while anything else passes
 * through decode_text, which checks the encoding, assembles the text and decodes the result. Both
 * public functions share that path and each keeps one half of the Decoded it yields. A binary file
 * given to component_binary comes back undecoded, so its errors surface only when a decoder reads
 * it.
 */
#include "wasm/text/component_file.h"

#include <string_view>

#include "support/try.h"
#include "support/utf8.h"
#include "wasm/text/assemble.h"

namespace tamso::wasm::text {

namespace {

// Core modules and components both begin with these bytes, so a match means binary, not
// necessarily a component.
constexpr uint8_t kMagic[] = {0x00, 0x61, 0x73, 0x6d};

// The place of the first byte that is not UTF-8, if any.
std::optional<Pos> invalid_utf8(std::string_view text) {
  Pos pos;
  for (size_t i = 0; i < text.size();) {
    const utf8::Decoded decoded = utf8::decode_at(text, i);
    if (!decoded.valid) return pos;
    if (text[i] == '\n') {
      ++pos.line;
      pos.column = 1;
    } else {
      // Columns count bytes, as Lexer::advance does, so both report the same place: a two-byte
      // character moves the column by 2.
      pos.column += static_cast<uint32_t>(decoded.length);
    }
    i += decoded.length;
    pos.offset = i;
  }
  return std::nullopt;
}

// Replaces the decoder's binary offset, meaningless to the author of the text, with the place in the text.
Error in_text(const Error& error, const AssembledComponent& assembled) {
  std::string message = error.message();
  constexpr std::string_view kAt = " at offset ";
  // Searches from the end because the message may quote the same phrase earlier. "bad type at
  // offset 120" gives offset 120 and keeps "bad type"; if anything but digits follows, the error
  // is returned unchanged.
  size_t at = message.rfind(kAt);
  if (at == std::string::npos) return error;
  size_t offset = 0;
  for (size_t i = at + kAt.size(); i < message.size(); ++i) {
    if (message[i] < '0' || message[i] > '9') return error;
    offset = offset * 10 + static_cast<size_t>(message[i] - '0');
  }
  const Pos* pos = assembled.place_of(offset);
  if (!pos) return error;
  return Error(fmt::format("{} at line {}, column {}", message.substr(0, at), pos->line, pos->column));
}

struct Decoded {
  std::vector<uint8_t> binary;
  std::shared_ptr<const component::Component> component;
};

Result<Decoded> decode_text(const std::vector<uint8_t> &file) {
  std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  if (auto bad = invalid_utf8(text))
    return fail("The file is neither a WebAssembly binary nor UTF-8 text (invalid byte at line {}, column {})",
                bad->line, bad->column);
  AssembledComponent assembled = TRY(assemble_component(text));
  // Passed without std::move, since the binary is still handed out below.
  auto decoded = component::decode_component(assembled.binary);
  if (!decoded) return std::unexpected(in_text(decoded.error(), assembled));
  return Decoded{std::move(assembled.binary), std::move(*decoded)};
}

}  // namespace

bool is_binary(std::span<const uint8_t> file) {
  // The size test must come first: std::equal reads four bytes from `file` unchecked.
  return file.size() >= 4 && std::equal(std::begin(kMagic), std::end(kMagic), file.begin());
}

Result<std::vector<uint8_t>> component_binary(std::vector<uint8_t> file) {
  if (is_binary(file)) return file;
  Decoded decoded = TRY(decode_text(file));
  return std::move(decoded.binary);
}

Result<std::shared_ptr<const component::Component>> read_component(std::vector<uint8_t> file) {
  if (is_binary(file)) return component::decode_component(std::move(file));
  Decoded decoded = TRY(decode_text(file));
  return std::move(decoded.component);
}

}  // namespace tamso::wasm::text
