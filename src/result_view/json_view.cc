#include "result_view/json_view.h"

#include <nlohmann/json.hpp>

namespace tamso::result_view {

Result<std::string> render_json(const verifier::Output& output) {
  using nlohmann::json;
  const auto& suite = output.suite;
  // json objects keep their members sorted by name, which is the order this form asks for.
  json operations = json::object();
  for (const auto& [test_case, results] : output.operations) {
    json list = json::array();
    for (const auto& value : results) list.push_back(value.to_json());
    operations[test_case] = std::move(list);
  }
  const json document = {
      {"timestamp", output.timestamp},
      {"suite",
       {{"testcases", suite.testcases},
        {"testcases_passed", suite.testcases_passed},
        {"testcases_failed", suite.testcases_failed},
        {"operations", suite.operations},
        {"operations_passed", suite.operations_passed},
        {"operations_failed", suite.operations_failed},
        {"operations_skipped", suite.operations_skipped}}},
      {"operations", std::move(operations)},
      {"testcases", output.testcases},
      {"version", output.version},
  };
  try {
    return document.dump(2, ' ', false, json::error_handler_t::replace);
  } catch (const json::exception& error) {
    return fail("{}", error.what());
  }
}

}  // namespace tamso::result_view
