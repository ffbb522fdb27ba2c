// The check of a model description against the base model, as the kernel
// reads both when a store is opened: what the open would change or drop is
// refused before a store is written.
#pragma once

#include <string>
#include <string_view>

#include "odsqlite_store.h"

namespace odsqlite {

// Reads the base-model file through the kernel's own reader and checks the
// model (as parse_description gives it) against it:
//   - every element's base element is in the base model, and at most one
//     element is of AoEnvironment;
//   - an attribute's base is a base attribute of its element's base element
//     (not a base reference), used by one attribute of the element only, and
//     its data type is one the kernel takes for that base attribute;
//   - a reference's base is a base reference of the element's base element,
//     used once in the element, leading to the base element of the
//     reference's target (or to AoAny), and its range lies in the base
//     reference's range;
//   - every base attribute the base model makes obligatory has an attribute
//     in the element.
// Throws Error with "<source>:<line>: ..." (the element's or member's line);
// an unreadable base-model file is an Error naming the file.  Uses the
// kernel (libivrel.so): a root of its own, deleted before it returns.
void check_against_base_model(const ModelDesc &model, const std::string &base_model_file, std::string_view source);

}  // namespace odsqlite
