#pragma once
// The host's objects behind the handles of its resources (an open file behind a file-handle), one table
// per store. A resource's representation, the number the guest's handles stand for, is its key here.

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <unordered_map>

#include "support/error.h"
#include "support/try.h"
#include "wasm/component/types.h"

namespace tamso::wasm::component {

/// Host objects by resource type and representation. Objects may be move-only. Representations are
/// never reused, so a handle that a guest kept past its time can never reach a newer object.
class ResourceTable {
 public:
  /// Adds `object` as a resource of `type`; answers its representation (never 0).
  template <typename T>
  Result<uint32_t> insert(ResourceTypePtr type, T object) {
    return insert_object(std::move(type), std::make_unique<Holder<T>>(std::move(object)));
  }

  /// The object of resource `type` at `rep`, if it is a T. Fails when there is none (it was removed,
  /// for example because the call it was lent for has ended) or it is another resource or C++ type.
  template <typename T>
  Result<T*> get(const ResourceType& type, uint32_t rep) {
    Object* object = TRY(find(type, rep));
    if (object->type() != typeid(T)) return fail("The '{}' resource {} holds another kind of object", type.name, rep);
    return &static_cast<Holder<T>*>(object)->value;
  }

  /// Removes the object of resource `type` at `rep` and answers whether there was one. Removing an
  /// object that is gone already (the guest dropped its owning handle first) is not an error.
  bool remove(const ResourceType& type, uint32_t rep);

  /// How many objects the table holds.
  size_t size() const { return entries_.size(); }

 private:
  struct Object {
    virtual ~Object() = default;
    virtual const std::type_info& type() const = 0;
  };
  template <typename T>
  struct Holder final : Object {
    explicit Holder(T v) : value(std::move(v)) {}
    const std::type_info& type() const override { return typeid(T); }
    T value;
  };
  struct Entry {
    ResourceTypePtr type;
    std::unique_ptr<Object> object;
  };

  Result<uint32_t> insert_object(ResourceTypePtr type, std::unique_ptr<Object> object);
  Result<Object*> find(const ResourceType& type, uint32_t rep);

  std::unordered_map<uint32_t, Entry> entries_;
  uint32_t next_ = 1;
};

}  // namespace tamso::wasm::component
