/*
 * Keeps host objects under representations counted up from 1, and finds or erases one just when
 * the caller's resource type is the same ResourceType object it was inserted with.
 */
#include "wasm/component/resource_table.h"

namespace tamso::wasm::component {

Result<uint32_t> ResourceTable::insert_object(ResourceTypePtr type, std::unique_ptr<Object> object) {
  // Stopping here keeps the counter from wrapping to 0 and on to representations already handed
  // out.
  if (next_ == UINT32_MAX) return fail("The resource table has handed out every representation");
  uint32_t rep = next_++;
  entries_.emplace(rep, Entry{std::move(type), std::move(object)});
  return rep;
}

Result<ResourceTable::Object*> ResourceTable::find(const ResourceType& type, uint32_t rep) {
  auto it = entries_.find(rep);
  if (it == entries_.end() || it->second.type.get() != &type)
    return fail("The '{}' resource {} does not exist or is no longer available", type.name, rep);
  return it->second.object.get();
}

bool ResourceTable::remove(const ResourceType& type, uint32_t rep) {
  auto it = entries_.find(rep);
  if (it == entries_.end() || it->second.type.get() != &type) return false;
  entries_.erase(it);
  return true;
}

}  // namespace tamso::wasm::component
