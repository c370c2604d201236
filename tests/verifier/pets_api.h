#pragma once
// A small JSON API for end-to-end runs, served by the loopback server: a store of pets.
//   GET /pets          200, the list of pets
//   GET /pets/{id}     200, the pet, or 404 {"error": "not found"}
//   POST /pets         201, the request body echoed
//   anything else      404

#include "support/loopback_server.h"

namespace tamso::verifier::testing {

/// The pets API's answer to `request`, always JSON.
support::testing::Answer pets_api(const support::testing::RecordedRequest& request);

}  // namespace tamso::verifier::testing
