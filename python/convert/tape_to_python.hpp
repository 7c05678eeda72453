// Plain Python values straight from an event tape, without a document tree.
#pragma once

#include <Python.h>

#include "schema/schema_handle.hpp"
#include "tape/event_tape.hpp"

namespace velmo::py {

// A new list of the values of every document on the tape, or nullptr. With nullptr, either a Python exception
// is set, or (`*needs_tree` set, no exception) the stream has something that the tree decides on or reports
// with its position: two keys with the same text (a duplicate, or one dict item when duplicates are allowed), a
// key that is a collection, a text that its tag refuses, or a tagged value while custom types are registered.
PyObject* tape_documents_to_python(const tape::EventTape& tape, const SchemaHandle& schema, bool* needs_tree);

}  // namespace velmo::py
