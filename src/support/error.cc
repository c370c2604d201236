/*
 * Joins the messages of an error chain into one text, outermost first.
 */
#include "support/error.h"

namespace tamso {

std::string Error::full() const {
  std::string text;
  for (const auto& part : chain_) {
    if (!text.empty()) text += ": ";
    text += part;
  }
  return text;
}

}  // namespace tamso
