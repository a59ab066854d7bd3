// rt::Collection::create() makes the runtime's own Automation collection, so every Collection a
// component hands out can be used early- and late-bound.
#include "autort/collection_object.hpp"

namespace rt {

ComPtr<Collection> Collection::create() { return makeCollection<Collection>(); }

}  // namespace rt
