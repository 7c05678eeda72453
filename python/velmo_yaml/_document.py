"""YamlDocument: the native document with the Python editing layer on top.

Indexing gives live containers for mappings and sequences; every structural edit is logged so that those
containers know when their node has moved; public names stand beside the underscored entry points.
"""

from __future__ import annotations

import threading
from typing import Any

from velmo_yaml import _native
from velmo_yaml._containers import EditLog, Path, Segment, YamlList, YamlMapping
from velmo_yaml.path_text import parse_path


def _tuple_path(segments: Any) -> Path:
    return tuple(segments)


class YamlDocument(_native.YamlDocument):
    """Round-trip editable YAML document with transaction support, path editing, and source preservation."""

    __module__ = "velmo_yaml"

    # --- the log of structural edits, which live containers follow

    def _edit_log(self) -> EditLog:
        try:
            return self.__dict__["_log"]  # type: ignore[no-any-return]
        except KeyError:
            log = self.__dict__.setdefault("_log", EditLog())
            return log  # type: ignore[no-any-return]

    def _normal(self, segments: Any) -> Path:
        """`segments` with negative indexes counted from their sequence's end, as the edit will take them."""
        path = _tuple_path(segments)
        if not any(isinstance(p, int) and p < 0 for p in path):
            return path
        out: list[Segment] = []
        for p in path:
            if isinstance(p, int) and p < 0:
                try:
                    p += len(_native.YamlDocument._copy_path(self, out))
                except Exception:
                    pass
            out.append(p)
        return tuple(out)

    def _log_replace(self, segments: Any) -> None:
        self._edit_log().add("replace", self._normal(segments))

    def _log_removal(self, segments: Any) -> None:
        path = self._normal(segments)
        if path and isinstance(path[-1], int):
            self._edit_log().add("remove", path[:-1], path[-1])
        else:
            self._edit_log().add("replace", path)

    # --- reads

    def _live(self, path: Path, value: Any) -> Any:
        if isinstance(value, dict):
            return YamlMapping._make(self, path, value)
        if isinstance(value, list):
            return YamlList._make(self, path, value)
        return value

    def __getitem__(self, key: str | int, /) -> Any:
        value = _native.YamlDocument.__getitem__(self, key)
        if isinstance(value, (dict, list)):
            # Negative indexes name the item they read, from the end.
            if isinstance(key, int) and key < 0:
                key += _native.YamlDocument.__len__(self)
            return self._live((key,), value)
        return value

    def get(self, key: str, default: Any = None) -> Any:
        value = _native.YamlDocument.get(self, key, default)
        if value is not default and isinstance(value, (dict, list)):
            return self._live((key,), value)
        return value

    # --- structural edits, logged

    def __setitem__(self, key: str, value: object, /) -> None:
        _native.YamlDocument.__setitem__(self, key, value)
        self._log_replace((key,))

    def __delitem__(self, key: str, /) -> None:
        _native.YamlDocument.__delitem__(self, key)
        self._log_replace((key,))

    def _set_path(self, segments: Any, value: object, create_missing: bool = False) -> None:
        path = self._normal(segments)
        _native.YamlDocument._set_path(self, segments, value, create_missing)
        self._edit_log().add("replace", path)

    def _delete_path(self, segments: Any) -> None:
        path = self._normal(segments)
        _native.YamlDocument._delete_path(self, segments)
        if path and isinstance(path[-1], int):
            self._edit_log().add("remove", path[:-1], path[-1])
        else:
            self._edit_log().add("replace", path)

    def _insert_path(self, segments: Any, index: int, value: object) -> None:
        path = self._normal(segments)
        position = index
        if index < 0:
            try:
                position = index + len(_native.YamlDocument._copy_path(self, list(path)))
            except Exception:
                pass
        _native.YamlDocument._insert_path(self, segments, index, value)
        self._edit_log().add("insert", path, position)

    def _rename_path(self, segments: Any, new_key: str) -> None:
        path = self._normal(segments)
        _native.YamlDocument._rename_path(self, segments, new_key)
        # The entry's node now has another path, and the new key's old entry (if any) is gone.
        self._edit_log().add("replace", path)
        if path:
            self._edit_log().add("replace", path[:-1] + (new_key,))

    def _move_path(self, src_segments: Any, dst_segments: Any) -> None:
        src, dst = self._normal(src_segments), self._normal(dst_segments)
        _native.YamlDocument._move_path(self, src_segments, dst_segments)
        # Both paths are taken on the document as it was: the node at the destination is replaced, then the
        # source is taken out, which shifts the items after it.
        self._edit_log().add("replace", dst)
        if src and isinstance(src[-1], int):
            self._edit_log().add("remove", src[:-1], src[-1])
        else:
            self._edit_log().add("replace", src)

    def _set_many_path(self, pairs: Any) -> None:
        pairs = list(pairs)
        paths = [self._normal(segments) for segments, _ in pairs]
        _native.YamlDocument._set_many_path(self, pairs)
        for path in paths:
            self._edit_log().add("replace", path)

    def reparse(self, resolve_merges: bool = True, schema: str = "core") -> None:
        _native.YamlDocument.reparse(self, resolve_merges, schema)
        # Read again from its own text, the tree keeps its paths, unless merges are taken otherwise now.
        self._edit_log().add("reread" if resolve_merges else "reset", ())

    # --- transactions: a rollback takes back the log entries of the edits it undoes

    def _transaction_marks(self) -> dict[int, list[int]]:
        return self.__dict__.setdefault("_marks", {})  # type: ignore[no-any-return]

    def __enter__(self) -> YamlDocument:
        _native.YamlDocument.__enter__(self)
        self._transaction_marks().setdefault(threading.get_ident(), []).append(self._edit_log().end())
        return self

    def __exit__(self, exc_type: object = None, exc_value: object = None, tb: object = None) -> Any:
        result = _native.YamlDocument.__exit__(self, exc_type, exc_value, tb)
        marks = self._transaction_marks().get(threading.get_ident())
        if marks:
            mark = marks.pop()
            if exc_type is not None:
                self._edit_log().roll_back(mark)
        return result

    # --- public names: paths as a list of segments or as text (`spec.containers[0].image`)

    def _segments(self, path: Any) -> list[Segment]:
        if isinstance(path, str):
            return parse_path(path)
        if isinstance(path, (list, tuple)):
            return list(path)
        raise TypeError(f"a path is a list of keys and indexes or a str, not {type(path).__name__}")

    def set(self, path: Any, value: object, create_missing: bool = False) -> None:
        """Sets the value at `path`; with `create_missing`, missing mappings on the way are created."""
        self._set_path(self._segments(path), value, create_missing)

    def delete(self, path: Any) -> None:
        """Deletes the entry or item at `path`."""
        self._delete_path(self._segments(path))

    def insert(self, path: Any, index: int, value: object) -> None:
        """Inserts `value` before position `index` of the sequence at `path`."""
        self._insert_path(self._segments(path), index, value)

    def append(self, path: Any, value: object) -> None:
        """Appends `value` to the sequence at `path`."""
        self._append_path(self._segments(path), value)

    def rename(self, path: Any, new_key: str) -> None:
        """Renames the key of the mapping entry at `path`, keeping its value and place."""
        self._rename_path(self._segments(path), new_key)

    def move(self, src: Any, dst: Any) -> None:
        """Moves the node at `src` to `dst` (both taken on the document as it is before the move)."""
        self._move_path(self._segments(src), self._segments(dst))

    def copy(self, path: Any = ()) -> Any:
        """The data at `path` as plain Python values, detached from the document."""
        return self._copy_path(self._segments(path))

    def set_many(self, pairs: Any) -> None:
        """Sets several values at once: `pairs` of (path, value); all of them or none."""
        self._set_many_path([(self._segments(p), v) for p, v in pairs])

    def sort_keys(self, path: Any = ()) -> None:
        """Sorts the keys of the mapping at `path`; each entry keeps its text and comments."""
        self._sort_keys_path(self._segments(path))

    def comment(self, path: Any) -> str | None:
        """The comment on the node at `path`, or None."""
        return self._get_comment(self._segments(path))

    def set_comment(self, path: Any, text: str, above: bool = False) -> None:
        """Sets the comment on the node at `path`: after it, or on a line of its own above it (`above=True`)."""
        self._set_comment_path(self._segments(path), text, above)

    def remove_comment(self, path: Any) -> None:
        """Removes the comment on the node at `path`."""
        self._remove_comment_path(self._segments(path))

    def anchor(self, path: Any) -> str | None:
        """The anchor of the node at `path`, or None."""
        return self._get_anchor(self._segments(path))

    def set_anchor(self, path: Any, name: str) -> None:
        """Sets the anchor of the node at `path`."""
        self._set_anchor_path(self._segments(path), name)

    def remove_anchor(self, path: Any) -> None:
        """Removes the anchor of the node at `path` (refused while an alias uses it)."""
        self._remove_anchor_path(self._segments(path))

    def tag(self, path: Any) -> str | None:
        """The tag of the node at `path` as written, or None."""
        return self._get_tag(self._segments(path))

    def set_tag(self, path: Any, tag: str) -> None:
        """Sets the tag of the node at `path` (refused when the node's value does not fit it)."""
        self._set_tag_path(self._segments(path), tag)

    def remove_tag(self, path: Any) -> None:
        """Removes the tag of the node at `path`."""
        self._remove_tag_path(self._segments(path))

    def scalar_style(self, path: Any) -> str | None:
        """The style of the scalar at `path`: plain, single, double, literal or folded."""
        return self._get_scalar_style(self._segments(path))

    def set_scalar_style(self, path: Any, style: str) -> None:
        """Sets the style of the scalar at `path` (refused when the value would read otherwise)."""
        self._set_scalar_style_path(self._segments(path), style)

    def chomping(self, path: Any) -> str | None:
        """The chomping of the block scalar at `path`: clip, strip or keep."""
        return self._get_chomping(self._segments(path))

    def set_chomping(self, path: Any, chomping: str) -> None:
        """Sets the chomping of the block scalar at `path`."""
        self._set_chomping_path(self._segments(path), chomping)

    def flow_style(self, path: Any) -> bool | None:
        """Whether the collection at `path` is written in flow style (`[...]`, `{...}`)."""
        return self._get_flow_style(self._segments(path))

    def set_flow_style(self, path: Any, flow: bool) -> None:
        """Writes the collection at `path` in flow style (True) or block style (False)."""
        self._set_flow_style_path(self._segments(path), flow)


# The methods the layer wraps keep the native ones' documentation.
for _name, _value in list(vars(YamlDocument).items()):
    _native_method = vars(_native.YamlDocument).get(_name)
    if callable(_value) and _native_method is not None and _value.__doc__ is None:
        _value.__doc__ = _native_method.__doc__
del _name, _value, _native_method
