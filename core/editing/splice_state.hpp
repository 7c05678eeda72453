// The splice state of a document: its edits as pieces of a base text (placeholder until the engine lands).
#pragma once

#include "tree/shared_text.hpp"

namespace velmo::editing {

class SpliceState {
 public:
  SharedText base;
};

}  // namespace velmo::editing
