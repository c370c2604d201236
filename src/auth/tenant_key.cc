/*
 * Builds a tenant's key from a parsed URL, so URLs that differ only in path share one.
 */
#include "auth/tenant_key.h"

#include <fmt/format.h>

namespace tamso::auth {

std::string tenant_key(const web::Url& tenant_url) {
  std::string key = tenant_url.scheme() + "://" + tenant_url.host_str();
  if (auto port = tenant_url.port()) key += fmt::format(":{}", *port);
  return key;
}

}  // namespace tamso::auth
