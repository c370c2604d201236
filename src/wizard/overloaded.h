#pragma once
// One callable made of several, for std::visit over the screens: each case takes one alternative,
// and a visit that misses one does not compile.

namespace tamso::wizard {

template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};

}  // namespace tamso::wizard
