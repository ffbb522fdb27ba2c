// The generation of the application model: a process-wide number that every
// change able to change an element's father or whose security an element
// takes from its fathers moves on (security levels and lists, the element
// lists, attributes and references, reference targets and relationships,
// elements added to or removed from an environment).  An answer cached on
// an element (AE_HaveSecurityOnParent) holds only for the generation it was
// computed in.
#pragma once

#include <cstdint>

namespace ivrel {

uint64_t model_generation() noexcept;
void model_changed() noexcept;

}  // namespace ivrel
