"""Edits of real configuration files: a fixed script of path edits per file, each on a fresh document, checked
for the data it gives and for the lines it touches.

Which lines an edit may touch is worked out independently of the module, from the positions that libyaml (through
PyYAML) reports: an edit of a value rewrites the lines of its entry or item; an insertion adds lines right after
the last entry or item of its collection; a deletion removes the entry's lines, the comment lines directly
above it and the comment lines after it indented deeper than it. Two layouts widen that on purpose: a flow collection on the way is written again over its own lines,
and a mapping item whose first entry shares the dash line is written again as a whole when the edit reaches that
first entry, or when the item is compact (no block collection among its values)."""

import bisect
import copy
import math
import re
from dataclasses import dataclass, field
from pathlib import Path

import yaml

import velmo_yaml as vy

LOADER = getattr(yaml, "CSafeLoader", yaml.SafeLoader)

# Values of another type over a leaf: each must be stored and written as the type it is, whatever the old
# scalar's style, so the edit is named by the value and the kind of leaf it replaces.
RETYPE_EDITS = {
    "int-over-str": ("str-leaf", 7),
    "numeric-str-over-int": ("int-leaf", "42"),
    "bool-over-str": ("str-leaf", True),
    "none-over-str": ("str-leaf", None),
    "multiline-over-plain": ("plain-leaf", "velmo line one\nvelmo line two\n"),
}
EDITS = ("set-leaf", "set-twice", "set-flush-set", "add-key", "delete-entry", "append-item", "replace-subtree",
         "comment-leaf", "flow-sequence") + tuple(RETYPE_EDITS)
# Edits of a node's look, not of the data: the comment goes on a leaf entry outside flow collections (a comment
# cannot stand inside one), the flow style on a block sequence.
METADATA_EDITS = ("comment-leaf", "flow-sequence")
ADDED_COMMENT = "velmo note"
ADDED_KEY = "velmo_added"
ADDED_VALUE = {"k1": 1, "k2": "x"}


def corpus_files(root: Path):
    return sorted(p for p in root.glob("*/*") if p.suffix in (".yaml", ".yml")) if root.is_dir() else []


def to_crlf(text: str) -> str:
    return re.sub(r"(?<!\r)\n", "\r\n", text)


def split_lines(text: str):
    """Lines with their ends; only a line feed ends a line (a lone CR, NEL or LS is content here)."""
    parts = text.split("\n")
    return [p + "\n" for p in parts[:-1]] + ([parts[-1]] if parts[-1] else [])


def line_ends(text: str):
    """"crlf" or "lf" when every line of the text ends alike, else None."""
    if "\r" not in text:
        return "lf"
    if text.count("\r") == text.count("\r\n"):
        return "crlf"
    return None


# ---------------------------------------------------------------------------------------------------------------
# The reference view of a text: nodes with character positions, from libyaml's events.

@dataclass(eq=False)
class RefNode:
    kind: str  # "scalar", "mapping", "sequence", "alias"
    start: int
    end: int = 0
    style: str = ""  # scalar style character ("" plain, "'", '"', "|", ">")
    flow: bool = False
    value: str = ""
    marked: bool = False  # an anchor, an alias, a tag, or a mapping holding a merge key
    entries: list = field(default_factory=list)  # (key node or None, value node)
    pending_key: "RefNode | None" = None

    def reaches_mark(self):
        """Whether this node or anything below it is marked."""
        stack = [self]
        while stack:
            n = stack.pop()
            if n.marked:
                return True
            for k, v in n.entries:
                if k is not None:
                    stack.append(k)
                stack.append(v)
        return False


def compose(text: str):
    """The documents of `text` as RefNode trees."""
    docs = []
    stack = []

    def attach(node):
        if not stack:
            docs.append(node)
            return
        parent = stack[-1]
        if parent.kind == "sequence":
            parent.entries.append((None, node))
        elif parent.pending_key is None:
            parent.pending_key = node
        else:
            parent.entries.append((parent.pending_key, node))
            parent.pending_key = None

    for ev in yaml.parse(text, Loader=LOADER):
        if isinstance(ev, yaml.AliasEvent):
            attach(RefNode("alias", ev.start_mark.index, ev.end_mark.index, marked=True))
        elif isinstance(ev, yaml.ScalarEvent):
            node = RefNode("scalar", ev.start_mark.index, ev.end_mark.index, style=ev.style or "", value=ev.value,
                           marked=bool(ev.anchor or ev.tag))
            if stack and stack[-1].kind == "mapping" and stack[-1].pending_key is None and ev.value == "<<" \
                    and not ev.style:
                stack[-1].marked = True
            attach(node)
        elif isinstance(ev, (yaml.MappingStartEvent, yaml.SequenceStartEvent)):
            kind = "mapping" if isinstance(ev, yaml.MappingStartEvent) else "sequence"
            node = RefNode(kind, ev.start_mark.index, flow=bool(ev.flow_style), marked=bool(ev.anchor or ev.tag))
            attach(node)
            stack.append(node)
        elif isinstance(ev, (yaml.MappingEndEvent, yaml.SequenceEndEvent)):
            stack.pop().end = ev.end_mark.index
    return docs


class Lines:
    """Line arithmetic over one text: line numbers from 0, ranges as (first, last) inclusive."""

    def __init__(self, text: str):
        self.text = text
        self.lines = split_lines(text)
        self.starts = [0]
        for line in self.lines[:-1]:
            self.starts.append(self.starts[-1] + len(line))

    def of(self, index: int) -> int:
        return max(0, min(bisect.bisect_right(self.starts, index) - 1, len(self.lines) - 1))

    def blank(self, n: int) -> bool:
        return self.lines[n].strip() == ""

    def comment(self, n: int) -> bool:
        return self.lines[n].lstrip(" ").startswith("#")

    def last(self, node: RefNode):
        """The last line holding any of the node's text, or None for an empty scalar (it has no text)."""
        if node.kind == "scalar":
            if node.start == node.end:
                return None
            if node.style in ("|", ">"):
                # The token runs over the line breaks after the content; those lines are not the scalar's
                # unless it keeps them.
                n = self.of(node.end)
                if self.text[self.starts[n]:node.end].strip(" \t") == "":
                    n -= 1
                header = self.text[node.start:self.starts[self.of(node.start)] + len(self.lines[self.of(node.start)])]
                if "+" not in header.split("#")[0]:
                    while n > self.of(node.start) and self.blank(n):
                        n -= 1
                return n
            return self.of(node.end - 1)
        if node.kind == "alias" or node.flow:
            return self.of(node.end - 1)
        ends = [x for k, v in node.entries for x in (k and self.last(k), self.last(v)) if x is not None]
        return max(ends) if ends else self.of(node.start)

    def dash_line(self, item: RefNode) -> int:
        """The line of the dash that opens a block sequence item."""
        n = self.of(item.start)
        if self.text[self.starts[n]:item.start].rstrip().endswith("-"):
            return n
        n -= 1
        while n > 0 and (self.blank(n) or self.comment(n)):
            n -= 1
        return n


# ---------------------------------------------------------------------------------------------------------------
# Paths: velmo's walk gives them; the reference tree and the loaded data must both resolve them, unambiguously.

def ref_chain(root: RefNode, path):
    """[(node, key node or None)] from the root to the path's node, or None when a step is missing or ambiguous."""
    chain = [(root, None)]
    node = root
    for seg in path:
        if isinstance(seg, int):
            if node.kind != "sequence" or not 0 <= seg < len(node.entries):
                return None
            node = node.entries[seg][1]
            chain.append((node, None))
        else:
            if node.kind != "mapping":
                return None
            hits = [(k, v) for k, v in node.entries if k is not None and k.kind == "scalar" and k.value == seg]
            if len(hits) != 1:
                return None
            node = hits[0][1]
            chain.append((node, hits[0][0]))
    return chain


_MISSING = object()


def data_at(data, path):
    for seg in path:
        if isinstance(seg, int):
            if not isinstance(data, list) or not 0 <= seg < len(data):
                return _MISSING
        elif not isinstance(data, dict) or seg not in data:
            return _MISSING
        data = data[seg]
    return data


def same(a, b):
    """Data equality, with NaN equal to itself."""
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


@dataclass
class Target:
    doc: int
    path: tuple
    chain: list


def candidates(values, ref_docs, walks):
    """Per edit, the eligible targets of the first document that has any, in walk order."""
    out = {}
    for i, (paths, scalar_paths) in enumerate(walks):
        ref = ref_docs[i]
        scalar_set = set(scalar_paths)
        per = {e: [] for e in ("leaf", "mapping", "entry", "sequence", "subtree", "leaf-entry", "block-sequence",
                               "str-leaf", "quoted-str-leaf", "int-leaf", "plain-leaf")}
        for path in paths:
            chain = ref_chain(ref, path)
            data = data_at(values[i], path)
            if chain is None or data is _MISSING:
                continue
            if any(n.marked for n, _ in chain) or chain[-1][0].reaches_mark():
                continue
            node = chain[-1][0]
            if path in scalar_set and path and node.kind == "scalar":
                per["leaf"].append(Target(i, path, chain))
                if isinstance(data, str):
                    per["str-leaf"].append(Target(i, path, chain))
                    if node.style in ("'", '"'):
                        per["quoted-str-leaf"].append(Target(i, path, chain))
                if type(data) is int:
                    per["int-leaf"].append(Target(i, path, chain))
                if node.style == "" and node.start != node.end:
                    per["plain-leaf"].append(Target(i, path, chain))
            if isinstance(data, dict) and node.kind == "mapping" and ADDED_KEY not in data:
                per["mapping"].append(Target(i, path, chain))
            if isinstance(data, list) and node.kind == "sequence":
                per["sequence"].append(Target(i, path, chain))
            if path and isinstance(path[-1], str) and len(data_at(values[i], path[:-1])) >= 2:
                per["entry"].append(Target(i, path, chain))
            if path and isinstance(data, (dict, list)) and data:
                per["subtree"].append(Target(i, path, chain))
            in_flow = any(n.flow for n, _ in chain[:-1])
            if path in scalar_set and path and isinstance(path[-1], str) and node.kind == "scalar" and not in_flow:
                per["leaf-entry"].append(Target(i, path, chain))
            if isinstance(data, list) and node.kind == "sequence" and not node.flow and not in_flow:
                per["block-sequence"].append(Target(i, path, chain))
        for kind, found in per.items():
            if kind not in out and found:
                out[kind] = found
    return out


# ---------------------------------------------------------------------------------------------------------------
# The lines an edit may touch.

def unit(lines: Lines, chain, i):
    """The lines of the entry or item that holds chain node i (the whole document for the root)."""
    node, key = chain[i]
    if i == 0:
        first = lines.of(node.start)
        return first, max(first, lines.last(node) or first)
    parent = chain[i - 1][0]
    if parent.flow:  # inside a flow collection: the node's own lines
        first = lines.of(node.start)
        ends = [x for x in (lines.last(node),) if x is not None]
    elif parent.kind == "mapping":
        first = lines.of(key.start)
        ends = [x for x in (lines.last(key), lines.last(node)) if x is not None]
    else:
        first = lines.dash_line(node)
        ends = [x for x in (lines.last(node),) if x is not None]
    return first, max([first] + ends)


def is_block(node):
    return node.kind in ("mapping", "sequence") and not node.flow


def compact(node):
    return (node.kind == "mapping" and not node.flow and node.entries
            and all(k is not None and k.kind == "scalar" and not is_block(v) for k, v in node.entries))


def widened(lines: Lines, chain, top, entry_edit):
    """The lines that a layout on the way makes the edit rewrite beyond its own entry or item, or None.
    `top` is the last chain position that is looked at for flow style; `entry_edit` says that chain's last node
    is the edited entry's value (its first entry may share a dash line)."""
    region = None

    def grow(r):
        nonlocal region
        region = r if region is None else (min(region[0], r[0]), max(region[1], r[1]))

    for i in range(0, top + 1):
        n = chain[i][0]
        if n.kind in ("mapping", "sequence") and n.flow:
            grow(unit(lines, chain, i))
            break
    for i in range(1, len(chain)):
        if is_block(chain[i - 1][0]) and chain[i - 1][0].kind == "sequence" and compact(chain[i][0]):
            grow(unit(lines, chain, i))
            break
    k = len(chain) - 1
    if entry_edit and k >= 2:
        parent, grand = chain[k - 1][0], chain[k - 2][0]
        if is_block(parent) and parent.kind == "mapping" and is_block(grand) and grand.kind == "sequence":
            first_key = parent.entries[0][0]
            if first_key is chain[k][1] and lines.of(first_key.start) == lines.dash_line(parent):
                grow(unit(lines, chain, k - 1))
    return region


def changed_span(old, new):
    """(first changed line, end in old, end in new) after the longest common head and tail."""
    n = min(len(old), len(new))
    p = 0
    while p < n and old[p] == new[p]:
        p += 1
    s = 0
    while s < n - p and old[-1 - s] == new[-1 - s]:
        s += 1
    return p, len(old) - s, len(new) - s


def head_tail(old, new):
    """Longest common head and tail, each on its own (they may overlap)."""
    n = min(len(old), len(new))
    p = 0
    while p < n and old[p] == new[p]:
        p += 1
    s = 0
    while s < n and old[-1 - s] == new[-1 - s]:
        s += 1
    return p, s


def close_last(lines, eol):
    if lines and not lines[-1].endswith("\n"):
        return lines[:-1] + [lines[-1] + eol]
    return lines


def check_lines(old_text, new_text, shape, region=None, window=None):
    """None when the change from old_text to new_text is one block of lines of the allowed shape and place, else
    the reason. shape: "replace" (within region), "insert" (pure, at a line in window), "delete" (pure, within
    region)."""
    eol = line_ends(old_text)
    raw = split_lines(new_text)
    # A last line without a line end gets one when lines are added after it: that is no change of its own.
    old, new = (close_last(split_lines(t), "\r\n" if eol == "crlf" else "\n") for t in (old_text, new_text))
    if old_text == new_text:
        return "nothing changed"
    p, old_end, new_end = changed_span(old, new)
    if eol is not None:
        for j in range(p, new_end):
            line = raw[j]
            if not line.endswith("\n"):
                if j != len(raw) - 1 or old_text.endswith("\n"):
                    return f"written line {j + 1} has no line end"
            elif (line.endswith("\r\n")) != (eol == "crlf"):
                return f"written line {j + 1} ends otherwise than the file's lines"
    if shape == "insert":
        if len(new) <= len(old) or old_end != p:
            return f"lines {p + 1}-{old_end} of the original changed (expected an insertion only)"
        head, tail = head_tail(old, new)
        lo, hi = len(old) - tail, head  # where the inserted block may be said to stand
        if max(lo, window[0]) > min(hi, window[1]):
            return f"inserted at line {p + 1}, expected at line {window[0] + 1}"
        return None
    if shape == "delete":
        count = len(old) - len(new)
        if count <= 0 or new_end != p:
            return f"lines {p + 1}-{old_end} of the original rewritten (expected removed lines only)"
        head, tail = head_tail(new, old)
        lo, hi = max(len(new) - tail, region[0]), min(head, region[1] - count + 1)
        if lo > hi:
            return f"removed lines {p + 1}-{old_end}, outside the entry's lines {region[0] + 1}-{region[1] + 1}"
        return None
    if replaced_within(old, new, region):
        return None
    if old_end == p:  # an insertion
        return f"lines inserted at {p + 1}, outside the entry's lines {region[0] + 1}-{region[1] + 1}"
    return f"changed lines {p + 1}-{old_end}, outside the entry's lines {region[0] + 1}-{region[1] + 1}"


def replaced_within(old, new, region):
    """Whether new is old with some lines inside region (its first to its last line, ends included) replaced.
    Where lines repeat next to the change (two equal comment lines), the changed block may be read in several
    places: any one inside the region will do."""
    head, tail = head_tail(old, new)
    keep_head = region[0]  # lines before the region stay
    keep_tail = max(0, len(old) - (region[1] + 1))  # and the lines after it
    return keep_head <= head and keep_tail <= tail and keep_head + keep_tail <= min(len(old), len(new))


def allowed(lines: Lines, target: Target, edit: str):
    """(shape, region, window) for check_lines."""
    chain = target.chain
    k = len(chain) - 1
    if edit in ("add-key", "append-item"):
        wide = widened(lines, chain, k, entry_edit=False)
        if wide is not None:
            return "replace", wide, None
        after = lines.last(chain[k][0]) + 1
        return "insert", None, (after, after)
    own = unit(lines, chain, k)
    wide = widened(lines, chain, k - 1, entry_edit=isinstance(target.path[-1], str))
    if edit == "delete-entry":
        first = own[0] if wide is None else min(own[0], wide[0])
        while first > 0 and lines.comment(first - 1):
            first -= 1
        # Comment lines right after the entry, indented deeper than it, are inside it and go with it.
        last = own[1]
        column = len(lines.lines[own[0]]) - len(lines.lines[own[0]].lstrip(" "))
        while last + 1 < len(lines.lines) and lines.comment(last + 1):
            following = lines.lines[last + 1]
            if len(following) - len(following.lstrip(" ")) <= column:
                break
            last += 1
        if wide is None:
            return "delete", (first, last), None
        return "replace", (first, max(last, wide[1])), None
    if wide is not None:
        own = (min(own[0], wide[0]), max(own[1], wide[1]))
    return "replace", own, None


# ---------------------------------------------------------------------------------------------------------------
# Running the script over one text.

@dataclass
class Outcome:
    edit: str
    correct: bool
    minimal: bool
    reason: str = ""


def set_at(data, path, value):
    for seg in path[:-1]:
        data = data[seg]
    data[path[-1]] = value


def delete_at(data, path):
    for seg in path[:-1]:
        data = data[seg]
    del data[path[-1]]


def run_text(text):
    """The outcomes of the edit script on one text, or a string saying why the text was left out."""
    try:
        values = vy.safe_loads(text)
    except vy.YamlDuplicateKeyError:
        return "repeats a key"
    try:
        ref_docs = compose(text)
    except yaml.YAMLError as exc:
        return f"libyaml does not read it ({type(exc).__name__})"
    many = len(values) > 1

    def fresh(i):
        return vy.parse_all_docs(text)[i] if many else vy.parse(text)

    docs = vy.parse_all_docs(text) if many else [vy.parse(text)] if values else []
    if not ref_docs and all(v is None for v in values):  # only comments: nothing to edit
        return []
    if not (len(values) == len(ref_docs) == len(docs)):
        return "documents counted differently"
    walks = [(d._walk_paths(), d._scalar_paths()) for d in docs]
    found = candidates(values, ref_docs, walks)
    lines = Lines(text)
    outcomes = []

    def middle(kind):
        c = found.get(kind)
        return c[len(c) // 2] if c else None

    def run(edit, target, act, expect_change, shapes, reread=None):
        expected = copy.deepcopy(values)
        expect_change(expected[target.doc])
        try:
            edited = fresh(target.doc)
            texts = act(edited)
            got = vy.safe_loads(texts[-1])
            held = edited.to_dict()
        except Exception as exc:  # an edit or a reload that fails is an incorrect edit
            outcomes.append(Outcome(edit, False, False, f"{type(exc).__name__}: {exc}"))
            return
        if not same(got, expected):
            outcomes.append(Outcome(edit, False, False, f"{target.path}: the data differs"))
            return
        if not same(held, expected[target.doc]):  # the tree holds what was set, as the text does
            outcomes.append(Outcome(edit, False, False, f"{target.path}: the edited tree holds other data"))
            return
        if reread is not None:
            # What the edit set reads back from the written text.
            docs_now = vy.parse_all_docs(texts[-1]) if many else [vy.parse(texts[-1])]
            why = reread(docs_now[target.doc])
            if why:
                outcomes.append(Outcome(edit, False, False, f"{target.path}: {why}"))
                return
        reasons = []
        before = text
        try:
            places = shapes(texts)
        except (yaml.YAMLError, TypeError, IndexError) as exc:  # the flushed text no longer reads alike
            outcomes.append(Outcome(edit, True, False, f"{target.path}: the flushed text is not located ({exc})"))
            return
        for after, (shape, region, window) in zip(texts, places):
            why = check_lines(before, after, shape, region, window)
            if why:
                reasons.append(why)
            before = after
        outcomes.append(Outcome(edit, True, not reasons, f"{target.path}: {'; '.join(reasons)}" if reasons else ""))

    leaf = middle("leaf")
    if leaf:
        shape = allowed(lines, leaf, "set-leaf")
        run("set-leaf", leaf, lambda d: (d._set_path(list(leaf.path), "velmo-a"), d.source())[1:],
            lambda data: set_at(data, leaf.path, "velmo-a"), lambda texts: [shape])

        def twice(d):
            d._set_path(list(leaf.path), "velmo-b1")
            d._set_path(list(leaf.path), "velmo-b2")
            return [d.source()]

        run("set-twice", leaf, twice, lambda data: set_at(data, leaf.path, "velmo-b2"), lambda texts: [shape])

        leaves = found["leaf"]
        other = leaves[len(leaves) // 4] if leaves[len(leaves) // 4] is not leaf else leaves[-1]

        def flush_then_set(d):
            d._set_path(list(leaf.path), "velmo-c1")
            d.flush_source()
            mid = d.source()
            d._set_path(list(other.path), "velmo-c2")
            return [mid, d.source()]

        def flush_shapes(texts):
            # The second edit is judged on the flushed text, located there afresh.
            chain = ref_chain(compose(texts[0])[other.doc], other.path)
            return [shape, allowed(Lines(texts[0]), Target(other.doc, other.path, chain), "set-leaf")]

        def both(data):
            set_at(data, leaf.path, "velmo-c1")
            set_at(data, other.path, "velmo-c2")

        run("set-flush-set", leaf, flush_then_set, both, flush_shapes)

    mapping = middle("mapping")
    if mapping:
        shape = allowed(lines, mapping, "add-key")
        path = list(mapping.path) + [ADDED_KEY]
        run("add-key", mapping, lambda d: (d._set_path(path, ADDED_VALUE), d.source())[1:],
            lambda data: set_at(data, tuple(path), copy.deepcopy(ADDED_VALUE)), lambda texts: [shape])

    entry = middle("entry")
    if entry:
        shape = allowed(lines, entry, "delete-entry")
        run("delete-entry", entry, lambda d: (d._delete_path(list(entry.path)), d.source())[1:],
            lambda data: delete_at(data, entry.path), lambda texts: [shape])

    seq = middle("sequence")
    if seq:
        shape = allowed(lines, seq, "append-item")
        run("append-item", seq, lambda d: (d._append_path(list(seq.path), "velmo-f"), d.source())[1:],
            lambda data: data_at(data, seq.path).append("velmo-f"), lambda texts: [shape])

    subtree = middle("subtree")
    if subtree:
        shape = allowed(lines, subtree, "replace-subtree")
        run("replace-subtree", subtree, lambda d: (d._set_path(list(subtree.path), "velmo-g"), d.source())[1:],
            lambda data: set_at(data, subtree.path, "velmo-g"), lambda texts: [shape])

    for edit, (kind, value) in RETYPE_EDITS.items():
        # A quoted string is where the old style could leak into the new value; take one when there is one.
        target = middle("quoted-str-leaf") if kind == "str-leaf" and found.get("quoted-str-leaf") else middle(kind)
        if target is None:
            continue
        shape = allowed(lines, target, "set-leaf")
        path = list(target.path)
        run(edit, target, lambda d, path=path, value=value: (d._set_path(path, value), d.source())[1:],
            lambda data, target=target, value=value: set_at(data, target.path, value),
            lambda texts, shape=shape: [shape])

    def unchanged(data):
        pass

    leaf_entry = middle("leaf-entry")
    if leaf_entry:
        shape = allowed(lines, leaf_entry, "comment-leaf")
        path = list(leaf_entry.path)

        def comment_read_back(d):
            if f"  # {ADDED_COMMENT}" not in d.source():  # and within the entry's lines, as the line check says
                return "the comment is not written"
            got = d._get_comment(path)
            if got == ADDED_COMMENT:
                return None
            # A comment on a block scalar's header line goes to the key, which keeps the comment line above it
            # when it has one.
            if leaf_entry.chain[-1][0].style in ("|", ">") and fresh(leaf_entry.doc)._get_comment(path) == got:
                return None
            return f"the comment reads back as {got!r}"

        run("comment-leaf", leaf_entry,
            lambda d: (d._set_comment_path(path, ADDED_COMMENT, standalone=False), d.source())[1:], unchanged,
            lambda texts: [shape], comment_read_back)

    block_seq = middle("block-sequence")
    if block_seq:
        shape = allowed(lines, block_seq, "flow-sequence")
        seq_path = list(block_seq.path)

        def flow_read_back(d):
            return None if d._get_flow_style(seq_path) is True else "the sequence reads back in block style"

        run("flow-sequence", block_seq, lambda d: (d._set_flow_style_path(seq_path, True), d.source())[1:],
            unchanged, lambda texts: [shape], flow_read_back)
    return outcomes


@dataclass
class Report:
    total: int = 0
    correct: int = 0
    minimal: int = 0
    texts: int = 0
    left_out: list = field(default_factory=list)  # (name, why)
    wrong: list = field(default_factory=list)  # (name, edit, reason)
    not_minimal: list = field(default_factory=list)  # (name, edit, reason)
    missing_targets: dict = field(default_factory=dict)  # edit -> texts without a target
    by_edit: dict = field(default_factory=dict)  # edit -> [edits, minimal]

    def add(self, name, result):
        if isinstance(result, str):
            self.left_out.append((name, result))
            return
        self.texts += 1
        done = {o.edit for o in result}
        for edit in EDITS:
            if edit not in done:
                self.missing_targets[edit] = self.missing_targets.get(edit, 0) + 1
        for o in result:
            counts = self.by_edit.setdefault(o.edit, [0, 0])
            counts[0] += 1
            counts[1] += o.minimal
            self.total += 1
            self.correct += o.correct
            self.minimal += o.minimal
            if not o.correct:
                self.wrong.append((name, o.edit, o.reason))
            elif not o.minimal:
                self.not_minimal.append((name, o.edit, o.reason))

    def share(self, n):
        return 100.0 * n / self.total if self.total else 100.0

    def edit_share(self, edit):
        """The share of minimal edits among those of one kind."""
        total, minimal = self.by_edit.get(edit, (0, 0))
        return 100.0 * minimal / total if total else 100.0

    def text(self):
        out = [f"edit corpus: {self.texts} texts, {self.total} edits; "
               f"correct {self.correct}/{self.total} ({self.share(self.correct):.2f}%), "
               f"minimal {self.minimal}/{self.total} ({self.share(self.minimal):.2f}%)"]
        out.append("  minimal by edit: " + ", ".join(
            f"{e} {m}/{t} ({self.edit_share(e):.2f}%)" for e, (t, m) in sorted(self.by_edit.items())))
        if self.missing_targets:
            out.append("  texts without an eligible target: "
                       + ", ".join(f"{e} {n}" for e, n in sorted(self.missing_targets.items())))
        if self.left_out:
            out.append(f"  left out ({len(self.left_out)}): "
                       + ", ".join(f"{n} ({why})" for n, why in self.left_out))
        for title, rows in (("incorrect", self.wrong), ("not minimal", self.not_minimal)):
            if rows:
                out.append(f"  {title} ({len(rows)}):")
                out.extend(f"    {n} [{e}] {r}" for n, e, r in rows)
        return "\n".join(out)


def run_corpus(files, root: Path):
    report = Report()
    for path in files:
        text = path.read_text(encoding="utf-8")
        name = str(path.relative_to(root))
        report.add(name, run_text(text))
        if line_ends(text) != "crlf":
            report.add(name + " (CR LF)", run_text(to_crlf(text)))
    return report
