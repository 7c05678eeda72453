// What every YamlDocument method with a path shares: the path argument, and running an edit of the document.
#pragma once

#include <nanobind/nanobind.h>

#include "editing/path.hpp"
#include "editing/path_edits.hpp"
#include "errors.hpp"
#include "py/editing/document.hpp"

namespace velmo::py {

// A path argument: any sequence but a str, of str (keys) and int (indexes) elements.
Path segments_from_python(nanobind::handle obj, const char* param);

// Runs `edit` on the document under exclusive access with the interpreter lock released, and raises its
// failure as YamlEditError ("edit-error" with the failure's text as `detail`).
template <class Edit>
nanobind::object run_edit(nanobind::handle self, Edit&& edit) {
  YamlDocument& d = document_of(self);
  ExclusiveAccess access(d);
  editing::EditResult error;
  {
    nanobind::gil_scoped_release unlocked;
    error = edit(static_cast<editing::Document&>(d));
  }
  if (error) raise(Error::keyed(ErrorClass::YamlEditError, "edit-error", {{"detail", error->display()}}));
  return nanobind::none();
}

}  // namespace velmo::py
