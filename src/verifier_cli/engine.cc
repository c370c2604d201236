#include "verifier_cli/engine.h"

namespace tamso::verifier_cli {

Result<std::unique_ptr<Engine>> create_engine(const config::Settings&, std::shared_ptr<models::EventBus>) {
  return fail("the plug-in manager is not part of this build yet");
}

}  // namespace tamso::verifier_cli
