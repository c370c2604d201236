#pragma once
// The data set file tamso-init writes beside a generated test case (read by the data plug-in).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamso::init {

/// One named data set; `data` is a JSON object whose members keep the order they were stored in.
struct DataSetEntry {
  std::string name;
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
};

struct DataSetDocument {
  std::string file_version;  ///< "V1" for the files tamso-init writes
  std::vector<DataSetEntry> datasets;
};

}  // namespace tamso::init
