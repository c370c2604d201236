// libFuzzer entry for the results-file reader: any bytes decoded as a results file, then every
// rendering of it and every operation result read back for merging. A decoded file must decode
// equal after writing, or merging and viewing would not show what was stored.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "msgpack/source.h"
#include "result_merge/operation_result_reading.h"
#include "result_view/json_view.h"
#include "result_view/text_view.h"
#include "result_view/yaml_view.h"
#include "verifier/output_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamso;
  tamso::msgpack::MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
  auto output = verifier::decode_results_file(source);
  if (!output) return 0;
  result_view::render_text(*output, [](std::string_view) {});
  (void)result_view::render_json(*output);
  (void)result_view::render_yaml(*output);
  for (const auto& [test_case, results] : output->operations)
    for (const auto& value : results) (void)result_merge::operation_result_from_map(value);
  auto written = verifier::encode_results_file(*output);
  if (!written) return 0;
  tamso::msgpack::MemorySource again_source(*written);
  auto again = verifier::decode_results_file(again_source);
  if (!again || *again != *output) std::abort();
  return 0;
}
