"""Live containers: the mappings and sequences of a document as `dict` and `list` objects that write through.

A container holds a copy of its node's data, so that code reading plain dicts and lists (`json.dumps`, `==`,
`isinstance`) works on it unchanged, and it is bound to its node's path: each mutation is the matching path edit of
the document, after which the copy is read again. The document keeps a log of the structural edits made through
it; before each use a container looks through the entries made since it last looked, and refuses, rather than
act on another node, once one of them has removed its node or moved it to another path.
"""

from __future__ import annotations

import collections.abc
import itertools
import sys
from typing import Any, Callable, Iterable, Iterator, Sequence

from velmo_yaml._native import YamlEditError

Segment = str | int
Path = tuple[Segment, ...]


# A live container whose node was removed or moved by another edit of its document.
class YamlStaleContainerError(YamlEditError):
    pass


YamlStaleContainerError.__module__ = "velmo_yaml"


# --- the edit log


class EditLog:
    """The structural edits of one document, in order, as (kind, path, index) entries.

    `kind` is "replace" (the node at `path` was set anew or deleted), "insert" or "remove" (of the item at
    `index` of the sequence at `path`), "undone" (an edit a rollback took back), "rollback" (the edits after
    position `index` were undone), "reread" (the tree was read again from the same text: its paths stay, its
    data may read otherwise), or "reset" (nothing is known of where any node went).
    """

    __slots__ = ("entries", "base")

    def __init__(self) -> None:
        self.entries: list[tuple[str, Path, int]] = []
        self.base = 0  # absolute number of the first entry kept

    def end(self) -> int:
        return self.base + len(self.entries)

    def add(self, kind: str, path: Sequence[Segment], index: int = 0) -> None:
        self.entries.append((kind, tuple(path), index))

    def since(self, position: int) -> Iterable[tuple[str, Path, int]]:
        if position < self.base:
            return [("reset", (), 0)]
        return itertools.islice(self.entries, position - self.base, None)

    def roll_back(self, end: int) -> None:
        """The edits logged after `end` were undone: their entries no longer apply, and a container that looked
        at the document while they stood may name a node by a path that holds another one now."""
        if end < self.base:
            self.reset()
            return
        for i in range(end - self.base, len(self.entries)):
            self.entries[i] = ("undone", (), 0)
        self.entries.append(("rollback", (), end))

    def reset(self) -> None:
        # A container that saw any entry before now has no way to know where its node went.
        self.base = self.end() + 1
        self.entries.clear()


def _index(seq_len: int, index: int) -> int:
    return index + seq_len if index < 0 else index


def _follow(path: Path, entry: tuple[str, Path, int], seen: int) -> Path | None:
    """Where the node at `path` is after the edit `entry`; None when it is gone or cannot be followed. `seen` is
    the log position the container's path was last right at."""
    kind, at, index = entry
    if kind in ("undone", "reread"):
        return path
    if kind == "rollback":
        return None if seen > index else path
    if kind in ("reset",):
        return None
    if kind == "replace":
        # A node set anew or deleted takes everything under it along.
        return None if path[: len(at)] == at else path
    depth = len(at)
    if path[:depth] != at or len(path) == depth:
        return path
    own = path[depth]
    if not isinstance(own, int):
        return path
    if kind == "insert":
        return path[:depth] + (own + 1,) + path[depth + 1:] if own >= index else path
    if kind == "remove":
        if own == index:
            return None
        return path[:depth] + (own - 1,) + path[depth + 1:] if own > index else path
    return path


# --- the containers


class _Live:
    """What the two containers share: the document, the path, and the log position they were last right at."""

    __slots__ = ()
    _doc: Any
    _path: Path
    _seen: int
    _revision: tuple[int, int] | None

    def _bind(self, doc: Any, path: Path) -> None:
        object.__setattr__(self, "_doc", doc)
        object.__setattr__(self, "_path", path)
        object.__setattr__(self, "_seen", doc._edit_log().end())
        object.__setattr__(self, "_revision", (doc._revision(), doc._edit_log().end()))

    def _where(self) -> list[Segment]:
        """The container's path now, after the edits made since it last looked; raises once its node is gone."""
        log = self._doc._edit_log()
        end = log.end()
        if self._seen != end:
            path: Path | None = self._path
            for entry in log.since(self._seen):
                path = _follow(path, entry, self._seen) if path is not None else None
                if path is None:
                    break
            if path != self._path:
                # A container follows no node to another path: it refuses, so that no edit lands elsewhere.
                raise YamlStaleContainerError(
                    f"the {self._kind()} at {_show(self._path)} was removed or moved by another edit of its "
                    "document; index the document again")
            object.__setattr__(self, "_seen", end)
        return list(self._path)

    def _kind(self) -> str:
        raise NotImplementedError

    def _refresh(self) -> None:
        """Reads the node's data again when the document has changed since the copy was made. A container whose
        node has gone keeps its last copy for reading; only a change through it is refused."""
        try:
            path = self._where()
        except YamlStaleContainerError:
            return
        state = (self._doc._revision(), self._doc._edit_log().end())
        if state == self._revision:
            return
        try:
            data = self._doc._copy_path(path)
        except Exception as exc:  # the path no longer names a node
            raise YamlStaleContainerError(
                f"the {self._kind()} at {_show(self._path)} is no longer in its document") from exc
        self._fill(data)
        object.__setattr__(self, "_revision", state)

    def _changing(self) -> list[Segment]:
        """The path for a change through this container: refused once its node has gone."""
        path = self._where()
        self._refresh()
        return path

    def _fill(self, data: Any) -> None:
        raise NotImplementedError

    def _edited(self) -> None:
        """After an edit through this container: its copy is read again, its log position moves on."""
        object.__setattr__(self, "_seen", self._doc._edit_log().end())
        object.__setattr__(self, "_revision", None)
        self._refresh()

    def _child(self, key: Segment, value: Any) -> Any:
        return live(self._doc, self._path + (key,), value)


def live(doc: Any, path: Path, value: Any) -> Any:
    """`value`, read from `doc` at `path`: a live container when it is a mapping or a sequence, else as it is."""
    if isinstance(value, dict):
        return YamlMapping._make(doc, path, value)
    if isinstance(value, list):
        return YamlList._make(doc, path, value)
    return value


def _show(path: Path) -> str:
    return "the root" if not path else "".join(f"[{p!r}]" for p in path)


class YamlMapping(_Live, dict):  # type: ignore[type-arg]
    """A mapping of a YAML document: a `dict` whose changes are edits of the document."""

    __module__ = "velmo_yaml"

    __slots__ = ("_doc", "_path", "_seen", "_revision")

    @classmethod
    def _make(cls, doc: Any, path: Path, data: dict[Any, Any]) -> YamlMapping:
        self = cls.__new__(cls)
        dict.update(self, data)
        self._bind(doc, path)
        return self

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        raise TypeError("YamlMapping objects come from indexing a YamlDocument")

    def _kind(self) -> str:
        return "mapping"

    def _fill(self, data: Any) -> None:
        if not isinstance(data, dict):
            raise YamlStaleContainerError(f"the node at {_show(self._path)} is no longer a mapping")
        dict.clear(self)
        dict.update(self, data)

    # reads

    def __getitem__(self, key: Any) -> Any:
        self._refresh()
        return self._child(key, dict.__getitem__(self, key))

    def get(self, key: Any, default: Any = None, /) -> Any:
        self._refresh()
        if not dict.__contains__(self, key):
            return default
        return self._child(key, dict.__getitem__(self, key))

    def __contains__(self, key: object) -> bool:
        self._refresh()
        return dict.__contains__(self, key)

    def __iter__(self) -> Iterator[Any]:
        self._refresh()
        return dict.__iter__(self)

    def __len__(self) -> int:
        self._refresh()
        return dict.__len__(self)

    def keys(self) -> Any:
        self._refresh()
        return dict.keys(self)

    def values(self) -> Any:
        return collections.abc.ValuesView(self)

    def items(self) -> Any:
        return collections.abc.ItemsView(self)

    def __eq__(self, other: object) -> bool:
        self._refresh()
        return dict.__eq__(self, other)

    def __ne__(self, other: object) -> bool:
        self._refresh()
        return dict.__ne__(self, other)

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        self._refresh()
        return dict.__repr__(self)

    def __reversed__(self) -> Iterator[Any]:
        self._refresh()
        return dict.__reversed__(self)

    def copy(self) -> dict[Any, Any]:
        """A plain `dict` of the mapping's data, detached from the document."""
        self._refresh()
        return self._doc._copy_path(list(self._path))  # type: ignore[no-any-return]

    def __or__(self, other: Any) -> Any:
        return self.copy() | other

    def __ror__(self, other: Any) -> Any:
        return other | self.copy()

    # changes: each one is a path edit of the document

    def __setitem__(self, key: Any, value: Any) -> None:
        path = self._changing()
        if not isinstance(key, str):
            raise TypeError(f"YAML mapping keys are str here, not {type(key).__name__}")
        self._doc._set_path(path + [key], value)
        self._edited()

    def __delitem__(self, key: Any) -> None:
        path = self._changing()
        if not dict.__contains__(self, key):
            raise KeyError(key)
        self._doc._delete_path(path + [key])
        self._edited()

    _MISSING = object()

    def pop(self, key: Any, default: Any = _MISSING, /) -> Any:
        self._refresh()
        if not dict.__contains__(self, key):
            if default is YamlMapping._MISSING:
                raise KeyError(key)
            return default
        value = self._doc._copy_path(list(self._path) + [key])
        del self[key]
        return value

    def popitem(self) -> tuple[Any, Any]:
        self._refresh()
        if not dict.__len__(self):
            raise KeyError("popitem(): mapping is empty")
        key = next(dict.__reversed__(self))
        return key, self.pop(key)

    def clear(self) -> None:
        self._refresh()
        for key in list(dict.keys(self)):
            del self[key]

    def update(self, other: Any = (), /, **kwargs: Any) -> None:
        pairs = other.items() if hasattr(other, "keys") else other
        for key, value in itertools.chain(pairs, kwargs.items()):
            self[key] = value

    def setdefault(self, key: Any, default: Any = None, /) -> Any:
        self._refresh()
        if not dict.__contains__(self, key):
            self[key] = default
        return self[key]

    def __ior__(self, other: Any) -> YamlMapping:
        self.update(other)
        return self

    def __reduce__(self) -> Any:
        # Pickled and deep-copied as the plain data: a copy is not bound to the document.
        return (dict, (self.copy(),))

    # metadata of the entries

    def comment(self, key: Any) -> str | None:
        """The comment on the entry `key`."""
        return self._doc._get_comment(self._where() + [key])  # type: ignore[no-any-return]

    def set_comment(self, key: Any, text: str, above: bool = False) -> None:
        """Sets the comment on the entry `key`: after its value, or on the line above it with `above=True`."""
        self._doc._set_comment_path(self._where() + [key], text, above)
        self._edited()


class YamlList(_Live, list):  # type: ignore[type-arg]
    """A sequence of a YAML document: a `list` whose changes are edits of the document."""

    __module__ = "velmo_yaml"

    __slots__ = ("_doc", "_path", "_seen", "_revision")

    @classmethod
    def _make(cls, doc: Any, path: Path, data: list[Any]) -> YamlList:
        self = cls.__new__(cls)
        list.extend(self, data)
        self._bind(doc, path)
        return self

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        raise TypeError("YamlList objects come from indexing a YamlDocument")

    def _kind(self) -> str:
        return "sequence"

    def _fill(self, data: Any) -> None:
        if not isinstance(data, list):
            raise YamlStaleContainerError(f"the node at {_show(self._path)} is no longer a sequence")
        list.clear(self)
        list.extend(self, data)

    def _position(self, index: Any) -> int:
        """`index` as a position of an item, as list indexing takes it; IndexError when there is none."""
        index = index.__index__()
        n = list.__len__(self)
        if not -n <= index < n:
            raise IndexError("list index out of range")
        return _index(n, index)

    # reads

    def __getitem__(self, index: Any) -> Any:
        self._refresh()
        if isinstance(index, slice):
            return self.copy()[index]
        position = self._position(index)
        return self._child(position, list.__getitem__(self, position))

    def __iter__(self) -> Iterator[Any]:
        self._refresh()
        return (self._child(i, v) for i, v in enumerate(list.copy(self)))

    def __len__(self) -> int:
        self._refresh()
        return list.__len__(self)

    def __contains__(self, value: object) -> bool:
        self._refresh()
        return list.__contains__(self, value)

    def index(self, value: Any, start: Any = 0, stop: Any = sys.maxsize, /) -> int:
        self._refresh()
        return list.index(self, value, start, stop)

    def count(self, value: Any, /) -> int:
        self._refresh()
        return list.count(self, value)

    def __eq__(self, other: object) -> bool:
        self._refresh()
        return list.__eq__(self, other)

    def __ne__(self, other: object) -> bool:
        self._refresh()
        return list.__ne__(self, other)

    def __lt__(self, other: Any) -> bool:
        self._refresh()
        return list.__lt__(self, other)

    def __le__(self, other: Any) -> bool:
        self._refresh()
        return list.__le__(self, other)

    def __gt__(self, other: Any) -> bool:
        self._refresh()
        return list.__gt__(self, other)

    def __ge__(self, other: Any) -> bool:
        self._refresh()
        return list.__ge__(self, other)

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        self._refresh()
        return list.__repr__(self)

    def __reversed__(self) -> Iterator[Any]:
        self._refresh()
        n = list.__len__(self)
        return (self._child(n - 1 - i, v) for i, v in enumerate(reversed(list.copy(self))))

    def copy(self) -> list[Any]:
        """A plain `list` of the sequence's data, detached from the document."""
        self._refresh()
        return self._doc._copy_path(list(self._path))  # type: ignore[no-any-return]

    def __add__(self, other: Any) -> Any:
        return self.copy() + other

    def __mul__(self, n: Any) -> Any:
        return self.copy() * n

    __rmul__ = __mul__

    # changes: each one is a path edit of the document

    def __setitem__(self, index: Any, value: Any) -> None:
        if isinstance(index, slice):
            self._set_slice(index, value)
            return
        path = self._changing()
        position = self._position(index)
        self._doc._set_path(path + [position], value)
        self._edited()

    def _set_slice(self, index: slice, value: Any) -> None:
        self._changing()
        values = list(value)
        n = list.__len__(self)
        start, stop, step = index.indices(n)
        if step != 1:
            positions = list(range(start, stop, step))
            if len(values) != len(positions):
                raise ValueError(f"attempt to assign sequence of size {len(values)} to extended slice of size "
                                 f"{len(positions)}")
            for position, item in zip(positions, values):
                self[position] = item
            return
        stop = max(stop, start)
        # Items that the slice keeps in place are set; the rest are inserted or deleted, so that each position
        # takes one edit and nothing outside the slice moves in the text.
        common = min(stop - start, len(values))
        for offset in range(common):
            self[start + offset] = values[offset]
        for offset in range(common, len(values)):
            self.insert(start + offset, values[offset])
        for _ in range(common, stop - start):
            del self[start + len(values)]

    def __delitem__(self, index: Any) -> None:
        path = self._changing()
        if isinstance(index, slice):
            positions = sorted(range(*index.indices(list.__len__(self))), reverse=True)
            for position in positions:
                del self[position]
            return
        position = self._position(index)
        self._doc._delete_path(path + [position])
        self._edited()

    def append(self, object: Any, /) -> None:
        path = self._changing()
        self._doc._append_path(path, object)
        self._edited()

    def insert(self, index: Any, object: Any, /) -> None:
        path = self._changing()
        n = list.__len__(self)
        position = index.__index__()
        # As list.insert: a position past either end inserts at that end.
        position = min(max(_index(n, position), 0), n)
        if position == n:
            self._doc._append_path(path, object)
        else:
            self._doc._insert_path(path, position, object)
        self._edited()

    def extend(self, iterable: Iterable[Any], /) -> None:
        for value in list(iterable):
            self.append(value)

    def __iadd__(self, values: Iterable[Any]) -> YamlList:  # type: ignore[override,misc]
        self.extend(values)
        return self

    def __imul__(self, n: Any) -> YamlList:  # type: ignore[misc]
        self._refresh()
        times = n.__index__()
        if times <= 0:
            self.clear()
        else:
            self.extend(list.copy(self) * (times - 1))
        return self

    def pop(self, index: Any = -1, /) -> Any:
        self._refresh()
        if not list.__len__(self):
            raise IndexError("pop from empty list")
        position = self._position(index)
        value = self._doc._copy_path(list(self._path) + [position])
        del self[position]
        return value

    def remove(self, value: Any, /) -> None:
        del self[self.index(value)]

    def clear(self) -> None:
        self._refresh()
        for position in range(list.__len__(self) - 1, -1, -1):
            del self[position]

    def _reorder(self, order: list[int]) -> None:
        """Puts the items in `order` (positions of the current items): each position whose item changes is set."""
        path = self._changing()
        data = self._doc._copy_path(path)
        for target, source in enumerate(order):
            if data[source] != data[target] or type(data[source]) is not type(data[target]):
                self._doc._set_path(path + [target], data[source])
        self._edited()

    def sort(self, *, key: Callable[[Any], Any] | None = None, reverse: bool = False) -> None:
        self._refresh()
        data = list.copy(self)
        self._reorder(sorted(range(len(data)), key=(lambda i: key(data[i])) if key else data.__getitem__,
                             reverse=reverse))

    def reverse(self) -> None:
        self._refresh()
        self._reorder(list(range(list.__len__(self) - 1, -1, -1)))

    def __reduce__(self) -> Any:
        return (list, (self.copy(),))

    # metadata of the items

    def comment(self, index: Any) -> str | None:
        """The comment on the item at `index`."""
        return self._doc._get_comment(self._where() + [index])  # type: ignore[no-any-return]

    def set_comment(self, index: Any, text: str, above: bool = False) -> None:
        """Sets the comment on the item at `index`: after it, or on the line above it with `above=True`."""
        self._doc._set_comment_path(self._where() + [index], text, above)
        self._edited()
