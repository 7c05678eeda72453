"""Random edit sequences checked against a model of the data they should give.

The model is built from libyaml's events (through PyYAML) with the YAML 1.2 core rules applied here, not by the
module: mappings, sequences and scalars as nodes, an alias as a reference to the node its anchor names, a merge
key as a list of the mappings it merges. Each edit is applied to the model as plain data operations; the
document must then hold that data (`to_dict()`), its text must load to it (the module's loader, libyaml with the
1.2 rules, and PyYAML's own 1.1 rules wherever 1.1 and 1.2 read alike), and only the edited entry's lines may
change. An edit the model calls invalid must be refused, and a refused edit must change nothing.

Where the model cannot tell one right answer (an anchor that other nodes use, a merged-in key, a move that
overlaps itself), it accepts a refusal, or a success whose text and tree agree and hold the value set; the model
is then read again from the text."""

import math
import re
import time
from dataclasses import dataclass, field

import yaml

import velmo_yaml as vy

import edit_corpus_support as corpus

LOADER = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
REFUSALS = (vy.YamlEditError,)

# ---------------------------------------------------------------------------------------------------------------
# The YAML 1.2 core schema, as a reader of the text applies it.

_INT10 = re.compile(r"[-+]?[0-9]+\Z")
_INT8 = re.compile(r"[-+]?[0-7]+\Z")
_INT16 = re.compile(r"[-+]?[0-9a-fA-F]+\Z")
_FLOAT = re.compile(r"[-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+)?\Z")
_SPECIAL = {
    "null": None, "Null": None, "NULL": None,
    "true": True, "True": True, "TRUE": True, "false": False, "False": False, "FALSE": False,
}
for _s in (".inf", ".Inf", ".INF", "inf", "Inf", "INF"):
    _SPECIAL[_s] = math.inf
    _SPECIAL["-" + _s] = -math.inf
for _s in (".inf", ".Inf", ".INF"):
    _SPECIAL["+" + _s] = math.inf
for _s in (".nan", ".NaN", ".NAN", "nan", "NaN", "NAN"):
    _SPECIAL[_s] = math.nan


class Unreadable(ValueError):
    """A scalar whose tag declares a type its text is not."""


def core_scalar(text):
    t = text.strip()
    if t in ("", "~"):
        return None
    if t[0] not in "+-.0123456789FINTfint~":
        return text
    if t in _SPECIAL:
        return _SPECIAL[t]
    for prefix, pattern, base in (("0o", _INT8, 8), ("0x", _INT16, 16)):
        if t[:2].lower() == prefix and pattern.match(t[2:]):
            return int(t[2:], base)
    if any(c in t for c in ".eE") and _FLOAT.match(t):
        return float(t)
    if _INT10.match(t):
        return int(t)  # integers of any size
    return text


_JSON_INT = re.compile(r"-?(?:0|[1-9][0-9]*)\Z")
_JSON_FLOAT = re.compile(r"-?(?:0|[1-9][0-9]*)(?:\.[0-9]*)?(?:[eE][-+]?[0-9]+)?\Z")


def json_scalar(text):
    """YAML 1.2.2's JSON schema: only null, true, false and JSON numbers resolve (an empty value is null)."""
    t = text.strip()
    if t in ("", "null"):
        return None
    if t in ("true", "false"):
        return t == "true"
    if _JSON_INT.match(t):
        return int(t)
    if _JSON_FLOAT.match(t):
        return float(t)
    return text


_YAML11 = {"y": True, "Y": True, "n": False, "N": False}
_YAML11.update({w: True for w in ("on", "On", "ON", "yes", "Yes", "YES", "true", "True", "TRUE")})
_YAML11.update({w: False for w in ("no", "No", "NO", "off", "Off", "OFF", "false", "False", "FALSE")})


_Y11_BIN = re.compile(r"[-+]?0b[01_]+\Z")
_Y11_OCT = re.compile(r"[-+]?0[0-7_]+\Z")
_Y11_HEX = re.compile(r"[-+]?0x[0-9a-fA-F_]+\Z")
_Y11_DEC = re.compile(r"[-+]?(?:0|[1-9][0-9_]*)\Z")
_Y11_SEX = re.compile(r"[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+\Z")


def yaml11_int(t):
    """YAML 1.1's integer forms (binary, 0-prefixed octal, hex, `_` separators, base 60), or None."""
    sign = -1 if t.startswith("-") else 1
    body = t.lstrip("+-").replace("_", "")
    if _Y11_BIN.match(t):
        return sign * int(body[2:], 2)
    if _Y11_HEX.match(t):
        return sign * int(body[2:], 16)
    if _Y11_OCT.match(t) and body not in ("0",):
        return sign * int(body, 8)
    if _Y11_SEX.match(t):
        v = 0
        for part in body.split(":"):
            v = v * 60 + int(part)
        return sign * v
    if _Y11_DEC.match(t):
        return sign * int(body)
    return None


def yaml11_scalar(text):
    t = text.strip()
    if t in ("", "~", "null", "Null", "NULL"):
        return None
    if t in _YAML11:
        return _YAML11[t]
    v = yaml11_int(t)
    return v if v is not None else core_scalar(text)


# A registered schema of the tests' own: "none" reads as null and "on"/"off" as booleans, on top of core.
CUSTOM_SCHEMA = "velmo_invariant"
CUSTOM_SCHEMA_TEXT = ("extends: core\nrules:\n  - pattern: '^(none|None)$'\n    type: 'null'\n"
                      "  - pattern: '^(on|off)$'\n    type: bool\n")
_CUSTOM_BOOL = {"on": True, "off": False}


def custom_scalar(text):
    t = text.strip()
    if t in ("none", "None"):
        return None
    return _CUSTOM_BOOL[t] if t in _CUSTOM_BOOL else core_scalar(text)


RESOLVERS = {"core": core_scalar, "json": json_scalar, "yaml1.1": yaml11_scalar, "failsafe": lambda t: t,
             CUSTOM_SCHEMA: custom_scalar}


def register_custom_schema():
    if CUSTOM_SCHEMA not in vy.list_schemas():
        vy.register_schema(CUSTOM_SCHEMA, CUSTOM_SCHEMA_TEXT)


def tagged_scalar(tag, text, plain, schema="core"):
    """The value of a scalar as the module's loader reads it: a standard tag decides the type, read by the
    schema's own rules."""
    resolve = RESOLVERS[schema]
    name = tag[len("tag:yaml.org,2002:"):] if tag and tag.startswith("tag:yaml.org,2002:") else None
    if tag == "!":
        return text
    if name == "str":
        return text
    if name in ("int", "float", "bool", "null"):
        v = resolve(text)
        if schema != "failsafe" and name == "float" and type(v) is int:
            return float(v)
        if schema != "failsafe" and name == "float" and isinstance(v, str) and _INT10.match(text.strip()):
            return float(text.strip())
        want = {"int": int, "float": float, "bool": bool, "null": type(None)}[name]
        if type(v) is not want:
            raise Unreadable(f"!!{name} {text!r}")
        return v
    return resolve(text) if plain else text


# ---------------------------------------------------------------------------------------------------------------
# Model nodes: the data of a document with its sharing (aliases, merges).

class M:
    """kind: "scalar" (value), "map" (entries: [key text or None, key value, node, is merge]), "seq" (items),
    "alias" (target), with the anchor it carries."""

    __slots__ = ("kind", "value", "entries", "items", "target", "anchor")

    def __init__(self, kind, value=None, anchor=None):
        self.kind = kind
        self.value = value
        self.entries = [] if kind == "map" else None
        self.items = [] if kind == "seq" else None
        self.target = None
        self.anchor = anchor


def model_from_value(value):
    if isinstance(value, dict):
        node = M("map")
        for k, v in value.items():
            node.entries.append([k if isinstance(k, str) else None, k, model_from_value(v), False])
        return node
    if isinstance(value, list):
        node = M("seq")
        node.items = [model_from_value(v) for v in value]
        return node
    return M("scalar", value)


def with_final_break(text):
    """The text as libyaml is given it: a block scalar that ends the input without a line break still ends its
    last line with one, as the YAML test suite reads it (L24T, JEF9) and libyaml does not; a final line break
    changes nothing else."""
    return text + "\n" if text and text[-1] not in "\n\r" else text


def models_from_text(text, schema="core"):
    """The documents of the text as model roots, read with libyaml's events and the schema's rules (mapping keys
    are their text: loading does not resolve keys)."""
    docs = []
    stack = []  # [node, pending key (text, value, is merge) or None]
    anchors = {}

    def attach(node, key_info=None):
        if not stack:
            docs.append(node)
            return
        parent = stack[-1]
        p = parent[0]
        if p.kind == "seq":
            p.items.append(node)
        elif parent[1] is None:
            parent[1] = key_info if key_info is not None else (None, ("complex", id(node)), False)
        else:
            ktext, kval, merge = parent[1]
            p.entries.append([ktext, kval, node, merge])
            parent[1] = None

    for ev in yaml.parse(with_final_break(text), Loader=LOADER):
        if isinstance(ev, yaml.DocumentStartEvent):
            anchors = {}
        elif isinstance(ev, yaml.AliasEvent):
            node = M("alias")
            node.target = anchors[ev.anchor]
            attach(node, (None, ("alias", ev.anchor), False))
        elif isinstance(ev, yaml.ScalarEvent):
            plain = not ev.style
            tag = ev.tag
            key_info = None
            if stack and stack[-1][0].kind == "map" and stack[-1][1] is None:
                merge = plain and tag is None and ev.value == "<<" and not ev.anchor
                ktext = None if plain and tag is None and ev.value == "" else ev.value  # an empty key is null
                key_info = (ktext, ev.value, merge)
                value = ev.value
            else:
                value = tagged_scalar(tag, ev.value, plain, schema)
            node = M("scalar", value, ev.anchor)
            if ev.anchor:
                anchors[ev.anchor] = node
            attach(node, key_info)
        elif isinstance(ev, (yaml.MappingStartEvent, yaml.SequenceStartEvent)):
            node = M("map" if isinstance(ev, yaml.MappingStartEvent) else "seq", anchor=ev.anchor)
            if ev.anchor:
                anchors[ev.anchor] = node
            attach(node)
            stack.append([node, None])
        elif isinstance(ev, (yaml.MappingEndEvent, yaml.SequenceEndEvent)):
            stack.pop()
    return docs


def merge_sources(node):
    """The mappings a merge entry's value names."""
    def named(n):
        return n.target if n.kind == "alias" else n  # an alias, or a mapping written in place
    targets = [named(node)] if node.kind in ("alias", "map") else (
        [named(i) for i in node.items if i.kind in ("alias", "map")] if node.kind == "seq" else [])
    return [t for t in targets if t is not None and t.kind == "map"]


def to_data(node, depth=0):
    if depth > 200:
        raise RecursionError("the model refers to itself")
    if node.kind == "scalar":
        return node.value
    if node.kind == "alias":
        return to_data(node.target, depth + 1)
    if node.kind == "seq":
        return [to_data(i, depth + 1) for i in node.items]
    own = {}
    merges = []
    for ktext, kval, value, merge in node.entries:
        if merge:
            merges.append(value)
            continue
        if isinstance(kval, tuple):  # a collection or alias key: left out of the data compared here
            continue
        own[kval] = to_data(value, depth + 1)
    out = {}
    for m in merges:
        added = {}
        for source in merge_sources(m):
            # A source brings what it holds, its own merged entries too.
            for kval, value in to_data(source, depth + 1).items():
                if kval not in own and kval not in added and kval not in out:
                    added[kval] = value
        if not merge_sources(m):  # no mapping to merge: the entry stays an ordinary one
            own.setdefault("<<", to_data(m, depth + 1))
        out.update(added)
    out.update(own)
    return out


# ---------------------------------------------------------------------------------------------------------------
# Strict data equality: 1, 1.0, True and "1" all differ; NaN equals NaN; mapping order does not count.

def strict_key(k):
    return (type(k).__name__, k)


def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    if isinstance(a, dict):
        ka = {strict_key(k): k for k in a}
        kb = {strict_key(k): k for k in b}
        return ka.keys() == kb.keys() and all(same(a[ka[s]], b[kb[s]]) for s in ka)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def first_difference(a, b, where=()):
    """The path of the first difference between two data values, for messages."""
    if type(a) is not type(b):
        return where, a, b
    if isinstance(a, dict):
        ka = {strict_key(k): k for k in a}
        kb = {strict_key(k): k for k in b}
        for s in ka.keys() ^ kb.keys():
            return where + ((ka.get(s, kb.get(s))),), a.get(ka.get(s), "<absent>") if s in ka else "<absent>", \
                b.get(kb.get(s), "<absent>") if s in kb else "<absent>"
        for s in ka:
            d = first_difference(a[ka[s]], b[kb[s]], where + (ka[s],))
            if d:
                return d
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return where, f"{len(a)} items", f"{len(b)} items"
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, where + (i,))
            if d:
                return d
        return None
    return None if same(a, b) else (where, a, b)


def agrees_where_11_does(expected, got):
    """Whether PyYAML's YAML 1.1 reading `got` agrees with the 1.2 data wherever 1.1 reads the text alike: a
    plain scalar 1.1 resolves otherwise (yes, 012, 1_000, 0o7, 1e3, a date) may differ, when one side is a
    string and the other a non-string scalar, or both are integers."""
    if isinstance(expected, dict) and isinstance(got, dict):
        if len(expected) != len(got):
            return False
        gk = {strict_key(k): k for k in got}
        for k, v in expected.items():
            s = strict_key(k)
            if s in gk and not agrees_where_11_does(v, got[gk[s]]):
                return False
        return True
    if isinstance(expected, list) and isinstance(got, list):
        return len(expected) == len(got) and all(agrees_where_11_does(x, y) for x, y in zip(expected, got))
    if same(expected, got):
        return True
    scalar = (str, int, float, bool, type(None))
    if isinstance(expected, (dict, list)) or isinstance(got, (dict, list)):
        return False
    if (type(expected) is str) != (type(got) is str):
        return True
    return type(expected) is int and type(got) is int or not isinstance(got, scalar)


# ---------------------------------------------------------------------------------------------------------------
# Values an edit may set.

TEXTS = [
    "", " ", "plain", "two words", "1", "-7", "1.0", "1e3", ".5", "0x1F", "0o17", "012", "1_000", "true", "False",
    "yes", "no", "on", "off", "none", "null", "~", "Null", "NaN", ".inf", "-.inf", "2001-12-14", "2001-12-14T21:59:43Z",
    "12:30", "a: b", "- dash", "# hash", "x # y", "[x]", "{y: 1}", "&a", "*a", "!t", "%p", "@at", "`tick", "<<",
    "'single'", '"double"', "tab\there", "trailing ", " leading", "é ü ☃", "line one\nline two",
    "line one\nline two\n",
    "keep\n\n", "\nlead break", "x\n  indented\ny", "---", "...", "- ", "? q", "key:", "http://h/p?q=1#f",
]
KEYS = ["k", "new key", "n2", "1", "true", "null", "a: b", "#k", "é", "x-y", "", "<<", "- d", "01"]


def random_value(rng, depth=0):
    r = rng.random()
    if depth < 2 and r < 0.12:
        return {rng.choice(KEYS): random_value(rng, depth + 1) for _ in range(rng.randint(0, 3))}
    if depth < 2 and r < 0.22:
        return [random_value(rng, depth + 1) for _ in range(rng.randint(0, 3))]
    r = rng.random()
    if r < 0.45:
        return rng.choice(TEXTS)
    if r < 0.6:
        return rng.choice([0, 1, -1, 7, 42, 2 ** 31, 2 ** 63 - 1, -(2 ** 63), 10 ** 12])
    if r < 0.75:
        return rng.choice([0.0, 1.0, -0.5, 2.5, 1e300, 1e-7, 0.1 + 0.2, -2.5e10, math.inf, -math.inf, math.nan, 100.0])
    if r < 0.88:
        return rng.choice([True, False])
    return None


# ---------------------------------------------------------------------------------------------------------------
# Random documents: block and flow collections, indentless sequences, compact items, comments, quoted and block
# scalars, anchors, aliases and merges. Text is built directly; whatever libyaml does not read is left out.

WORDS = ["alpha", "beta", "gamma", "delta", "name", "image", "port", "env", "value", "items", "spec", "run"]
PLAIN = ["alpha", "two words", "1", "-3", "0.5", "1e3", "0x1F", "0o17", "012", "true", "False", "null", "~",
         "2001-12-14", "yes", "off", "1_000", ".inf", "12:30", "http://h/p", "a#b", "x-y", "v1.2.3", "NaN", "é"]
QUOTED = ["it's", "1", "true", "", " lead", "a: b", "# c", "null", "x\ty", "é", "2.5", "line\nbreak", "-"]
BLOCK_LINES = [["one"], ["one", "two"], ["one", "", "two"], ["back", "  indented"], ["x: 1", "- y"]]


class DocWriter:
    def __init__(self, rng):
        self.rng = rng
        self.anchors = []  # (name, kind)
        self.n = 0

    def anchor(self, kind):
        if self.rng.random() < 0.12:
            self.n += 1
            name = f"a{self.n}"
            return name
        return None

    def scalar_inline(self, in_flow=False):
        rng = self.rng
        r = rng.random()
        anchor = self.anchor("scalar")
        prefix = f"&{anchor} " if anchor else ""
        if r < 0.5:
            text = rng.choice(PLAIN)
            if in_flow and any(c in text for c in ",[]{}#:"):
                text = "'" + text + "'"
            elif rng.random() < 0.08 and type(core_scalar(text)) is not str:
                text = "!!str " + text
        elif r < 0.7:
            # a line break would need the continuation lines indented: a blank stands in for it
            text = "'" + rng.choice(QUOTED).replace("'", "''").replace("\n", " ") + "'"
        elif r < 0.85:
            s = rng.choice(QUOTED)
            text = '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t") + '"'
        elif r < 0.92:
            text = rng.choice(["!!float 1", "!!int '7'", "!!bool true", "!!null ''", "!!str 012"])
        else:
            text = rng.choice(WORDS)
        if anchor:
            self.anchors.append((anchor, "scalar"))
        return prefix + text

    def alias(self, kind=None):
        names = [n for n, k in self.anchors if kind is None or k == kind]
        return "*" + self.rng.choice(names) if names else None

    def flow(self, depth, indent, multiline=False):
        rng = self.rng
        anchor = self.anchor("flow")
        is_map = rng.random() < 0.5
        parts = []
        for _ in range(rng.randint(0, 3)):
            if depth < 2 and rng.random() < 0.2:
                v = self.flow(depth + 1, indent)
            else:
                a = self.alias() if rng.random() < 0.08 else None
                v = a or self.scalar_inline(in_flow=True)
            if is_map:
                k = rng.choice(WORDS)
                if any(p.startswith(k + ":") for p in parts):
                    continue
                parts.append(f"{k}: {v}")
            else:
                parts.append(v)
        sep = ",\n" + " " * (indent + 2) if multiline and parts else ", "
        body = sep.join(parts)
        text = ("{" + body + "}") if is_map else ("[" + body + "]")
        if anchor:
            self.anchors.append((anchor, "map" if is_map else "seq"))
            text = f"&{anchor} " + text
        return text

    def comment(self, indent):
        return " " * indent + "# " + self.rng.choice(["note", "about this", "x: 1", "- item", "é"])

    def block_scalar(self, indent):
        rng = self.rng
        head = rng.choice(["|", "|-", "|+", ">", ">-", ">+"])
        lines = rng.choice(BLOCK_LINES)
        body = [(" " * (indent + 2) + ln) if ln else "" for ln in lines]
        if head.endswith("+") and rng.random() < 0.7:
            body.append("")
        return head, body

    def mapping(self, indent, depth):
        rng = self.rng
        lines = []
        keys = set()
        merge = self.alias("map") if rng.random() < 0.3 else None
        if merge:
            lines.append(" " * indent + f"<<: {merge}")
        for _ in range(rng.randint(1, 4)):
            key = rng.choice(WORDS)
            if key in keys:
                continue
            keys.add(key)
            if rng.random() < 0.1:
                key_text = rng.choice(['"' + key + '"', "'" + key + "'"])
            else:
                key_text = key
            if rng.random() < 0.15:
                lines.append(self.comment(indent))
            if rng.random() < 0.08:
                lines.append("")
            lines.extend(self.entry(indent, depth, key_text))
        if rng.random() < 0.1:
            lines.append(self.comment(indent))
        return lines

    def entry(self, indent, depth, key_text):
        rng = self.rng
        pad = " " * indent
        r = rng.random()
        trail = "  # tail" if rng.random() < 0.15 else ""
        if depth < 3 and r < 0.25:
            anchor = self.anchor("map")
            body = self.mapping(indent + 2, depth + 1)
            if anchor:
                self.anchors.append((anchor, "map"))
            return [pad + key_text + ":" + (f" &{anchor}" if anchor else "") + trail] + body
        if depth < 3 and r < 0.45:
            anchor = self.anchor("seq")
            step = 0 if rng.random() < 0.5 else 2
            body = self.sequence(indent + step, depth + 1)
            if anchor:
                self.anchors.append((anchor, "seq"))
            return [pad + key_text + ":" + (f" &{anchor}" if anchor else "") + trail] + body
        if r < 0.55:
            return [pad + key_text + ": " + self.flow(depth, indent, multiline=rng.random() < 0.2) + trail]
        if r < 0.63:
            head, body = self.block_scalar(indent)
            return [pad + key_text + ": " + head + trail] + body
        if r < 0.68:
            a = self.alias()
            if a:
                return [pad + key_text + ": " + a + trail]
        if r < 0.72:
            return [pad + key_text + ":" + trail]
        return [pad + key_text + ": " + self.scalar_inline() + trail]

    def sequence(self, indent, depth):
        rng = self.rng
        pad = " " * indent
        lines = []
        for _ in range(rng.randint(1, 4)):
            if rng.random() < 0.1:
                lines.append(self.comment(indent))
            r = rng.random()
            if depth < 3 and r < 0.3:
                body = self.mapping(indent + 2, depth + 1)
                first = next((i for i, ln in enumerate(body) if not ln.lstrip().startswith("#") and ln.strip()), 0)
                if first == 0 and rng.random() < 0.8 and not body[0].lstrip().startswith("<<"):
                    lines.append(pad + "- " + body[0][indent + 2:])  # compact item
                    lines.extend(body[1:])
                else:
                    lines.append(pad + "-")
                    lines.extend(body)
            elif depth < 3 and r < 0.4:
                body = self.sequence(indent + 2, depth + 1)
                if not body[0].lstrip().startswith("#") and rng.random() < 0.7:
                    lines.append(pad + "- " + body[0][indent + 2:])
                    lines.extend(body[1:])
                else:
                    lines.append(pad + "-")
                    lines.extend(body)
            elif r < 0.5:
                lines.append(pad + "- " + self.flow(depth, indent))
            elif r < 0.56:
                head, body = self.block_scalar(indent)
                lines.append(pad + "- " + head)
                lines.extend(body)
            elif r < 0.6 and self.alias():
                lines.append(pad + "- " + self.alias())
            else:
                lines.append(pad + "- " + self.scalar_inline())
        return lines

    def document(self):
        rng = self.rng
        r = rng.random()
        if r < 0.8:
            lines = self.mapping(0, 0)
        elif r < 0.95:
            lines = self.sequence(0, 0)
        else:
            lines = [self.flow(0, 0)]
        return lines


def random_document(rng):
    """A YAML text of one to three documents."""
    writer = DocWriter(rng)
    docs = []
    for _ in range(1 if rng.random() < 0.75 else rng.randint(2, 3)):
        writer.anchors = []
        docs.append(writer.document())
    out = []
    if rng.random() < 0.15:
        out.append("# header comment")
    for i, lines in enumerate(docs):
        if i or rng.random() < 0.1:
            out.append("---")
        out.extend(lines)
    text = "\n".join(out) + "\n"
    if rng.random() < 0.05:
        text = text.rstrip("\n")
    if rng.random() < 0.05:
        text = "\ufeff" + text
    return text


# ---------------------------------------------------------------------------------------------------------------
# Steps. Each is concrete (no reference to the model), so a sequence can be replayed and shrunk.

@dataclass
class Step:
    op: str
    args: tuple = ()
    inner: list = field(default_factory=list)  # for "txn"
    rollback: bool = False

    def code(self, indent="", flush_each=False):
        if self.op == "txn":
            body = [s.code_with_flush(indent + "    ", flush_each) for s in self.inner] or [indent + "    pass"]
            if not self.rollback:
                return "\n".join([f"{indent}with doc:"] + body)
            return "\n".join([f"{indent}try:", f"{indent}    with doc:"]
                             + [("    " + line) for b in body for line in b.split("\n")]
                             + [f"{indent}        raise RuntimeError('roll back')",
                                f"{indent}except RuntimeError:", f"{indent}    pass"])
        if self.op == "flush":
            return f"{indent}doc.source()"
        if self.op == "reparse":
            return f"{indent}doc.reparse(schema={self.args[0]!r})" if self.args else f"{indent}doc.reparse()"
        if self.op == "__setitem__":
            return f"{indent}doc[{self.args[0]!r}] = {self.args[1]!r}"
        if self.op == "__delitem__":
            return f"{indent}del doc[{self.args[0]!r}]"
        args = ", ".join(repr(a) for a in self.args)
        return f"{indent}doc.{self.op}({args})"

    def code_with_flush(self, indent="", flush_each=False):
        text = self.code(indent, flush_each)
        return text + f"\n{indent}doc.source()" if flush_each and self.op not in ("txn", "flush") else text


STRUCTURAL = ["__setitem__", "__delitem__", "_set_path", "_set_path_new", "_set_path_create", "_delete_path",
              "_insert_path", "_append_path", "_rename_path", "_move_path", "_set_many_path", "_sort_keys_path"]
METADATA = ["_set_comment_path", "_remove_comment_path", "_set_anchor_path", "_remove_anchor_path", "_set_tag_path",
            "_remove_tag_path", "_set_scalar_style_path", "_set_chomping_path", "_set_flow_style_path"]
TAGS = ["!!str", "!!int", "!!float", "!!bool", "!!null", "!!map", "!!seq", "!custom", "!"]
STYLES = ["plain", "single_quoted", "double_quoted", "literal", "folded"]


def walk(node, path=()):
    """(path, node, parent kind) for every node reachable by unique scalar keys and indexes."""
    out = [(path, node)]
    if node.kind == "seq":
        for i, item in enumerate(node.items):
            out.extend(walk(item, path + (i,)))
    elif node.kind == "map":
        texts = [e[0] for e in node.entries if not e[3]]
        for ktext, kval, value, merge in node.entries:
            if merge or ktext is None or texts.count(ktext) != 1:
                continue
            out.extend(walk(value, path + (ktext,)))
    return out


def merged_only_keys(node):
    """Key texts a mapping gets from merges alone, and "<<" itself when it merges (a path naming it may replace
    the merge or be refused)."""
    if node.kind != "map":
        return []
    own = {e[0] for e in node.entries if not e[3]}
    out = ["<<"] if any(e[3] for e in node.entries) else []
    for e in node.entries:
        if e[3]:
            for source in merge_sources(e[2]):
                out.extend(k for k in entry_texts(source) if k not in own)
    return out


def entry_texts(node, depth=0):
    """The key texts of a mapping with those its merges bring."""
    if depth > 50:
        return []
    out = [e[0] for e in node.entries if not e[3] and e[0] is not None]
    for e in node.entries:
        if e[3]:
            for source in merge_sources(e[2]):
                out.extend(entry_texts(source, depth + 1))
    return out


def representable(value, schema):
    """The value, with what the schema has no plain form for replaced: the json schema reads no infinity or NaN."""
    if schema != "json":
        return value
    if isinstance(value, float) and not math.isfinite(value):
        return 2.5
    if isinstance(value, dict):
        return {k: representable(v, schema) for k, v in value.items()}
    if isinstance(value, list):
        return [representable(v, schema) for v in value]
    return value


def random_step(rng, root, allow_txn=True, schema="core"):
    nodes = walk(root)
    paths = [p for p, _ in nodes]
    maps = [p for p, n in nodes if n.kind == "map"]
    seqs = [p for p, n in nodes if n.kind == "seq"]
    keyed = [p for p in paths if p and isinstance(p[-1], str)]

    def any_path():
        r = rng.random()
        if r < 0.08:  # a path the document does not have
            base = rng.choice(paths)
            return base + (rng.choice(["missing", 99, -99, 0, "x"]),)
        if r < 0.12:
            merged = [(p, k) for p in maps for k in merged_only_keys(node_at(root, p))]
            if merged:
                p, k = rng.choice(merged)
                return p + (k,)
        p = rng.choice(paths)
        if p and isinstance(p[-1], int) and rng.random() < 0.2:
            parent = node_at(root, p[:-1])
            p = p[:-1] + (p[-1] - len(parent.items),)  # the same item counted from the end
        return p

    r = rng.random()
    if allow_txn and r < 0.06:
        inner = [random_step(rng, root, False, schema) for _ in range(rng.randint(1, 3))]
        return Step("txn", inner=inner, rollback=rng.random() < 0.5)
    if r < 0.1:
        return Step("flush")
    if r < 0.13:
        return Step("reparse", (schema,) if schema != "core" else ())
    op = rng.choice(STRUCTURAL) if rng.random() < 0.65 else rng.choice(METADATA)
    value = representable(random_value(rng), schema)
    if op == "__setitem__":
        top = [p[0] for p in keyed if len(p) == 1]
        key = rng.choice(top) if top and rng.random() < 0.7 else rng.choice(KEYS)
        return Step(op, (key, value))
    if op == "__delitem__":
        top = [p[0] for p in keyed if len(p) == 1]
        return Step(op, (rng.choice(top) if top and rng.random() < 0.85 else "missing",))
    if op == "_set_path":
        return Step(op, (list(any_path()), value))
    if op == "_set_path_new":
        base = rng.choice(maps) if maps and rng.random() < 0.9 else rng.choice(paths)
        return Step("_set_path", (list(base) + [rng.choice(KEYS)], value))
    if op == "_set_path_create":
        base = rng.choice(maps) if maps and rng.random() < 0.9 else rng.choice(paths)
        tail = [rng.choice(KEYS) for _ in range(rng.randint(1, 3))]
        if rng.random() < 0.1:
            tail.append(0)
        return Step("_set_path", (list(base) + tail, value, True))
    if op == "_delete_path":
        return Step(op, (list(any_path()),))
    if op in ("_insert_path", "_append_path"):
        base = rng.choice(seqs) if seqs and rng.random() < 0.9 else any_path()
        if op == "_append_path":
            return Step(op, (list(base), value))
        n = len(node_at(root, base).items) if node_at(root, base) is not None and base in seqs else 2
        return Step(op, (list(base), rng.randint(-n - 1, n + 1), value))
    if op == "_rename_path":
        target = rng.choice(keyed) if keyed and rng.random() < 0.9 else any_path()
        return Step(op, (list(target), rng.choice(KEYS + WORDS)))
    if op == "_move_path":
        src = any_path()
        r = rng.random()
        if r < 0.4 and maps:
            dst = rng.choice(maps) + (rng.choice(KEYS),)
        elif r < 0.6 and src and isinstance(src[-1], int):
            parent = node_at(root, src[:-1])
            n = len(parent.items) if parent is not None and parent.kind == "seq" else 1
            dst = src[:-1] + (rng.randrange(max(n, 1)),)
        else:
            dst = any_path()
        return Step(op, (list(src), list(dst)))
    if op == "_set_many_path":
        pairs = []
        for _ in range(rng.randint(1, 3)):
            p = any_path() if rng.random() < 0.7 or not maps else rng.choice(maps) + (rng.choice(KEYS),)
            pairs.append((list(p), representable(random_value(rng), schema)))
        return Step(op, (pairs,))
    if op == "_sort_keys_path":
        return Step(op, (list(rng.choice(maps) if maps and rng.random() < 0.8 else any_path()),))
    target = list(any_path())
    if op == "_set_comment_path":
        text = rng.choice(["note", "two\nlines", "x: 1", "# hash", "", "é"])
        return Step(op, (target, text, rng.random() < 0.5))
    if op == "_set_anchor_path":
        return Step(op, (target, rng.choice(["n1", "n2", "a1", "a2"])))
    if op == "_set_tag_path":
        return Step(op, (target, rng.choice(TAGS)))
    if op == "_set_scalar_style_path":
        return Step(op, (target, rng.choice(STYLES)))
    if op == "_set_chomping_path":
        return Step(op, (target, rng.choice(["strip", "clip", "keep"])))
    if op == "_set_flow_style_path":
        return Step(op, (target, rng.random() < 0.6))
    return Step(op, (target,))


# ---------------------------------------------------------------------------------------------------------------
# The model's side of each edit.

OK, ERROR, EITHER, EITHER_NEW, LOOSE = "ok", "error", "either", "either-new", "loose"
# OK: must succeed with the model's data. ERROR: must be refused. EITHER: refused, or the data unchanged.
# EITHER_NEW: refused, or the model's new data.
# LOOSE: refused, or a success whose tree and text agree and hold the value set (the model is read again).


class Invalid(Exception):
    pass


class Unclear(Exception):
    pass


def node_at(root, path):
    node = root
    for seg in path:
        node = child(node, seg)
        if node is None:
            return None
    return node


def child(node, seg):
    if node.kind == "map" and isinstance(seg, str):
        for e in node.entries:
            if not e[3] and e[0] == seg:
                return e[2]
        return None
    if node.kind == "seq" and isinstance(seg, int):
        i = seg + len(node.items) if seg < 0 else seg
        return node.items[i] if 0 <= i < len(node.items) else None
    return None


def descend(root, path):
    """The node at the path, as the module walks it; Unclear on a merged-in key, Invalid when missing."""
    node = root
    for seg in path:
        nxt = child(node, seg)
        if nxt is None:
            if node.kind == "map" and seg in merged_only_keys(node):
                raise Unclear("a merged-in key on the way")
            raise Invalid(f"missing {seg!r}")
        node = nxt
    return node


def used_anchor_nodes(root):
    """ids of the nodes that an alias or a merge refers to."""
    used = set()

    def go(n, seen):
        if id(n) in seen:
            return
        seen.add(id(n))
        if n.kind == "alias":
            used.add(id(n.target))
        for e in n.entries or ():
            go(e[2], seen)
        for i in n.items or ():
            go(i, seen)

    go(root, set())
    return used


def subtree_ids(node):
    out = set()
    stack = [node]
    while stack:
        n = stack.pop()
        out.add(id(n))
        stack.extend(e[2] for e in n.entries or ())
        stack.extend(n.items or ())
    return out


def subtree_has(node, pred):
    stack = [node]
    while stack:
        n = stack.pop()
        if pred(n):
            return True
        stack.extend(e[2] for e in n.entries or ())
        stack.extend(n.items or ())
    return False


def anchors_used_from_outside(root, node):
    """Whether removing the subtree would leave an alias or merge without its node."""
    inside = subtree_ids(node)
    used_outside = set()

    def go(n, in_sub):
        in_sub = in_sub or n is node
        if n.kind == "alias" and not in_sub:
            used_outside.add(id(n.target))
        for e in n.entries or ():
            go(e[2], in_sub)
        for i in n.items or ():
            go(i, in_sub)

    go(root, False)
    return bool(inside & used_outside)


def has_sharing(node):
    return subtree_has(node, lambda n: n.kind == "alias" or n.anchor
                       or (n.kind == "map" and any(e[3] for e in n.entries)))


def set_in(root, path, value, carry, create_missing=False):
    """Sets the value (a model node) at the path; returns the new root. Raises Invalid or Unclear."""
    if not path:
        return value
    if root.kind == "scalar" and root.value is None:
        root = M("map")
    try:
        parent = descend(root, path[:-1])
    except Invalid:
        if not create_missing:
            raise
        return create_in(root, path, value)
    last = path[-1]
    if parent.kind == "alias":
        raise Invalid("cannot-edit-alias")
    if isinstance(last, int):
        if parent.kind != "seq":
            raise Invalid("create-needs-mapping")
        i = last + len(parent.items) if last < 0 else last
        if not 0 <= i < len(parent.items):
            raise Invalid("index-out-of-range-edit")
        old = parent.items[i]
        parent.items[i] = replace(root, old, value, carry)
        return root
    if parent.kind != "map":
        raise Invalid("create-needs-mapping")
    for e in parent.entries:
        if not e[3] and e[0] == last:
            e[2] = replace(root, e[2], value, carry)
            return root
    if last in merged_only_keys(parent):
        raise Unclear("a merged-in key")
    parent.entries.append([last, last, value, False])
    return root


def create_in(root, path, value):
    node = root
    depth = 0
    for depth, seg in enumerate(path):
        if node.kind == "alias":
            raise Invalid("cannot-edit-alias")
        nxt = child(node, seg)
        if nxt is None:
            if isinstance(seg, int) and node.kind == "seq":
                raise Invalid("index-out-of-range-edit")
            break
        node = nxt
    rest = path[depth:]
    if node.kind != "map" or any(not isinstance(s, str) for s in rest):
        raise Invalid("create-needs-mapping")
    if rest[0] in merged_only_keys(node):
        raise Unclear("a merged-in key")
    built = value
    for seg in reversed(rest[1:]):
        m = M("map")
        m.entries.append([seg, seg, built, False])
        built = m
    node.entries.append([rest[0], rest[0], built, False])
    return root


# Set while the model applies one step: an outcome the module may also refuse (it refuses to replace an anchor
# that aliases use, "anchor-in-use").
REFUSAL_ALLOWED = []


def replace(root, old, new, carry):
    """The node that stands where `old` stood. With carry-over an anchored node keeps its anchor, so its aliases
    see the new value; an anchor in use that would go away makes the outcome unclear."""
    used = used_anchor_nodes(root)
    if shares_anchor_name(root, old):
        REFUSAL_ALLOWED.append("anchor-in-use")
    keeps_anchor = carry and old.anchor and id(old) in used
    inner_used = subtree_has(old, lambda n: n is not old and id(n) in used) and anchors_used_from_outside(root, old)
    if inner_used or (id(old) in used and not keeps_anchor):
        raise Unclear("replaces an anchor in use")
    if keeps_anchor:
        REFUSAL_ALLOWED.append("anchor-in-use")
        merged_from = any(e[3] and any(s is old for s in merge_sources(e[2]))
                          for _, n in walk_all(root) if n.kind == "map" for e in n.entries)
        if merged_from and new.kind != "map":
            raise Unclear("a merge source replaced by a non-mapping")
        old.kind, old.value, old.entries, old.items, old.target = new.kind, new.value, new.entries, new.items, \
            new.target
        return old
    return new


def shares_anchor_name(root, node):
    """Whether a node of the subtree carries an anchor name that another node also carries: which node an alias
    names is then a matter of order, and the module may refuse to remove either."""
    inside = {n.anchor for n in all_nodes(node) if n.anchor}
    if not inside:
        return False
    ids = {id(n) for n in all_nodes(node)}
    return any(n.anchor in inside for n in all_nodes(root) if id(n) not in ids)


def all_nodes(node):
    return [n for _, n in walk_all(node)]


def walk_all(node):
    out = []
    stack = [((), node)]
    seen = set()
    while stack:
        p, n = stack.pop()
        if id(n) in seen:
            continue
        seen.add(id(n))
        out.append((p, n))
        for e in n.entries or ():
            stack.append((p + (e[0],), e[2]))
        for i, it in enumerate(n.items or ()):
            stack.append((p + (i,), it))
    return out


def delete_in(root, path):
    if not path:
        raise Invalid("edit-error")
    parent = descend(root, path[:-1])
    if parent.kind == "alias":
        raise Invalid("cannot-edit-alias")
    last = path[-1]
    if parent.kind == "seq" and isinstance(last, int):
        i = last + len(parent.items) if last < 0 else last
        if not 0 <= i < len(parent.items):
            raise Invalid("index-out-of-range-edit")
        if anchors_used_from_outside(root, parent.items[i]):
            raise Unclear("deletes an anchor in use")
        if shares_anchor_name(root, parent.items[i]):
            REFUSAL_ALLOWED.append("anchor-in-use")
        del parent.items[i]
        return root
    if parent.kind == "map" and isinstance(last, str):
        for j, e in enumerate(parent.entries):
            if not e[3] and e[0] == last:
                if anchors_used_from_outside(root, e[2]):
                    raise Unclear("deletes an anchor in use")
                if shares_anchor_name(root, e[2]):
                    REFUSAL_ALLOWED.append("anchor-in-use")
                del parent.entries[j]
                return root
        if last in merged_only_keys(parent):
            raise Unclear("deletes a merged-in key")
    raise Invalid("missing-path")


def target_of(root, path):
    """The node a metadata edit or a sort names."""
    node = descend(root, path)
    if node.kind == "alias":
        raise Invalid("cannot-edit-alias")
    if path:
        parent = descend(root, path[:-1])
        if parent.kind == "alias":
            raise Invalid("cannot-edit-alias")
    return node


def key_sort_text(e):
    return (e[0] if e[0] is not None and not e[3] else "").encode("utf-8")


def clone(root):
    """A copy of the model that keeps its sharing (aliases point into the copy)."""
    made = {}

    def go(n):
        c = made.get(id(n))
        if c is not None:
            return c
        c = M(n.kind, n.value, n.anchor)
        made[id(n)] = c
        if n.entries is not None:
            c.entries = [[e[0], e[1], go(e[2]), e[3]] for e in n.entries]
        if n.items is not None:
            c.items = [go(i) for i in n.items]
        return c

    out = go(root)
    # aliases last: their targets may lie anywhere in the tree
    stack = [(root, out)]
    seen = set()
    while stack:
        a, b = stack.pop()
        if id(a) in seen:
            continue
        seen.add(id(a))
        if a.kind == "alias":
            b.target = made.get(id(a.target)) or go(a.target)
        stack.extend((x[2], y[2]) for x, y in zip(a.entries or (), b.entries or ()))
        stack.extend(zip(a.items or (), b.items or ()))
    return out


def apply_model(root, step):
    """(outcome, new root, value placed or None, placed path) for a step; the root given is not changed."""
    root = clone(root)
    op, args = step.op, step.args
    REFUSAL_ALLOWED.clear()
    outcome, root, value, path = apply_plain(root, op, args)
    if outcome == OK and REFUSAL_ALLOWED:
        outcome = EITHER_NEW
    return outcome, root, value, path


def apply_plain(root, op, args):
    try:
        if op in ("flush", "reparse"):
            return OK, root, None, None
        if op in ("__setitem__", "__delitem__") and root.kind == "map":
            # Direct lookup matches keys as loading reads them; a key whose text reads as another type is both
            # matched (by text) and not (by data): either answer will do.
            hit = next((e for e in root.entries if not e[3] and e[0] == args[0]), None)
            if hit is not None and not (type(hit[1]) is str and hit[1] == args[0]):
                raise Unclear("a key whose text reads as another type")
        if op == "__setitem__":
            op, args = "_set_path", ([args[0]], args[1])
        if op == "__delitem__":
            op, args = "_delete_path", ([args[0]],)
        if op == "_set_path":
            path, value = tuple(args[0]), args[1]
            create = len(args) > 2 and args[2]
            new_root = set_in(root, path, model_from_value(value), carry=True, create_missing=create)
            return OK, new_root, value, path
        if op == "_delete_path":
            return OK, delete_in(root, tuple(args[0])), None, None
        if op in ("_insert_path", "_append_path"):
            path = tuple(args[0])
            seq = descend(root, path)
            if seq.kind == "alias":
                raise Invalid("cannot-edit-alias")
            if seq.kind != "seq":
                raise Invalid("not-a-sequence")
            n = len(seq.items)
            i = n if op == "_append_path" else (args[1] + n if args[1] < 0 else args[1])
            if not 0 <= i <= n:
                raise Invalid("index-out-of-range-edit")
            value = args[-1]
            seq.items.insert(i, model_from_value(value))
            return OK, root, value, path + (i,)
        if op == "_rename_path":
            path, new_key = tuple(args[0]), args[1]
            if not path:
                raise Invalid("cannot-rename-root")
            parent = descend(root, path[:-1])
            if parent.kind == "alias":
                raise Invalid("cannot-edit-alias")
            if parent.kind != "map" or not isinstance(path[-1], str):
                raise Invalid("cannot-rename-complex-key")
            entry = next((e for e in parent.entries if not e[3] and e[0] == path[-1]), None)
            if entry is None:
                if path[-1] in merged_only_keys(parent):
                    raise Unclear("renames a merged-in key")
                raise Invalid("missing-path")
            if new_key != path[-1] and any(not e[3] and e[0] == new_key for e in parent.entries):
                raise Invalid("rename-key-exists")
            if new_key == "<<" or new_key in merged_only_keys(parent):
                raise Unclear("renames onto a merge")
            entry[0], entry[1] = new_key, new_key
            return OK, root, None, None
        if op == "_move_path":
            return move_model(root, tuple(args[0]), tuple(args[1]))
        if op == "_set_many_path":
            for path, value in args[0]:
                root = set_in(root, tuple(path), model_from_value(value), carry=False)
            return OK, root, None, None
        if op == "_sort_keys_path":
            node = target_of(root, tuple(args[0]))
            if node.kind == "map":
                if has_sharing(root):
                    return EITHER, root, None, None  # an anchor may have to move to its first use, or a refusal
                node.entries.sort(key=key_sort_text)
            return OK, root, None, None
        if op in METADATA:
            target_of(root, tuple(args[0]))
            return EITHER, root, None, None
    except Invalid:
        return ERROR, None, None, None
    except Unclear:
        placed = None
        if op == "_set_path":
            placed = (args[1], tuple(args[0]))
        elif op == "__setitem__":
            placed = (args[1], (args[0],))
        if placed and placed[1] and placed[1][-1] == "<<":
            placed = None  # a merge value set: what it brings is merged, it stands at no path of the data
        return LOOSE, None, placed and placed[0], placed and placed[1]
    raise AssertionError(f"no model for {op}")


def plain_indexes(root, path):
    """The path with indexes counted from the start, as far as it resolves."""
    out = []
    node = root
    for seg in path:
        if node is not None and node.kind == "seq" and isinstance(seg, int) and seg < 0:
            seg += len(node.items)
        out.append(seg)
        node = child(node, seg) if node is not None else None
    return tuple(out)


def move_model(root, src, dst):
    try:
        node = descend(root, src)
    except Invalid:
        return ERROR, None, None, None
    src, dst = plain_indexes(root, src), plain_indexes(root, dst)
    if src == dst:
        return OK, root, None, None  # onto itself, the root included: nothing moves
    if dst[:len(src)] == src:
        return ERROR, None, None, None  # into itself
    if node.anchor and id(node) in used_anchor_nodes(root) or has_sharing(node):
        raise Unclear("moves shared nodes")
    if src[:len(dst)] == dst:
        # The node replaces one that holds it, and goes with what it replaced.
        return OK, set_in(root, dst, node, carry=False), to_data(node), None
    src_parent = descend(root, src[:-1])
    if src_parent.kind == "alias":
        return ERROR, None, None, None
    if src_parent.kind == "seq":
        i = src[-1] + len(src_parent.items) if src[-1] < 0 else src[-1]
        handle = ("seq", i)
    else:
        handle = ("map", next(e for e in src_parent.entries if not e[3] and e[0] == src[-1]))
    root = set_in(root, dst, node, carry=False)
    if handle[0] == "seq":
        del src_parent.items[handle[1]]
    else:
        src_parent.entries = [e for e in src_parent.entries if e is not handle[1]]
    return OK, root, to_data(node), None


# ---------------------------------------------------------------------------------------------------------------
# The module's side: one step on the document.

def call(doc, step):
    op, args = step.op, step.args
    if op == "flush":
        doc.source()
    elif op == "reparse":
        doc.reparse(schema=args[0]) if args else doc.reparse()
    elif op == "__setitem__":
        doc[args[0]] = args[1]
    elif op == "__delitem__":
        del doc[args[0]]
    else:
        getattr(doc, op)(*args)


# ---------------------------------------------------------------------------------------------------------------
# Checks.

@dataclass
class Failure:
    check: str
    op: str
    message: str

    def signature(self):
        return f"{self.check} [{self.op}]"


class Case:
    """One document of one text, edited step by step and checked after each step."""

    def __init__(self, text, index, check_each=True, schema="core"):
        self.schema = schema
        self.index = index
        self.check_each = check_each
        roots = models_from_text(text, schema)
        self.root = roots[index]
        self.others = [to_data(r) for r in roots]
        many = len(roots) > 1
        self.many = many
        self.doc = vy.parse_all_docs(text, schema=schema)[index] if many else vy.parse(text, schema=schema)
        self.bom = text.startswith("\ufeff")
        self.eol = corpus.line_ends(text)
        self.prev_source = text
        self.region_checks = 0

    # -- data of the document now
    def expected(self):
        return to_data(self.root)

    def check_tree(self, op):
        try:
            got = self.doc.to_dict()
        except Exception as exc:
            return Failure("to_dict raises", op, f"{type(exc).__name__}: {exc}")
        want = self.expected()
        if not same(got, want):
            return Failure("part 1: to_dict differs from the model", op, describe(want, got))
        return None

    def check_text(self, op, source, placed=None):
        """Parts 2 and 3 on the flushed text, without the region (see check_region)."""
        want = self.expected()
        try:
            loaded = vy.safe_loads(source, schema=self.schema)
        except Exception as exc:
            return Failure("part 2: source() does not load", op, f"{type(exc).__name__}: {exc}")
        wanted_docs = list(self.others)
        wanted_docs[self.index] = want
        if len(loaded) != len(wanted_docs) and not (not self.many and want is None and loaded in ([], [None])):
            return Failure("part 3: the stream has another number of documents", op,
                           f"{len(wanted_docs)} expected, {len(loaded)} loaded")
        for i, (w, g) in enumerate(zip(wanted_docs, loaded)):
            if not same(g, w):
                what = "part 2: safe_loads(source()) differs from the model" if i == self.index else \
                    "part 3: another document of the stream changed"
                return Failure(what, op, describe(w, g))
        try:
            ref = models_from_text(source, self.schema)
        except KeyError as exc:
            return Failure("part 2: libyaml finds an unknown alias", op, str(exc))
        except Unreadable as exc:
            return Failure("part 2: a tag the value does not satisfy", op, str(exc))
        except yaml.YAMLError as exc:
            return Failure("part 2: libyaml does not read source()", op, f"{type(exc).__name__}: {exc}".split("\n")[0])
        if len(ref) == len(wanted_docs):
            try:
                got = to_data(ref[self.index])
            except RecursionError:
                return Failure("part 2: an alias of source() names a node that holds it", op, "")
            if not same(got, want):
                return Failure("part 2: libyaml (1.2 rules) reads other data", op, describe(want, got))
        try:
            py = list(yaml.load_all(with_final_break(source), Loader=LOADER))
        except yaml.YAMLError as exc:
            if not pyyaml_limit(exc, want):
                return Failure("part 2: PyYAML does not read source()", op, f"{type(exc).__name__}: " +
                               str(exc).split("\n")[0])
            py = None
        if py is not None and len(py) == len(wanted_docs) and not agrees_where_11_does(want, py[self.index]):
            return Failure("part 2: PyYAML reads other data where 1.1 and 1.2 agree", op,
                           describe(want, py[self.index]))
        if source.startswith("\ufeff") != self.bom:
            return Failure("part 3: the byte-order mark changed", op, "")
        if self.eol is not None and "\n" in source and corpus.line_ends(source) != self.eol:
            return Failure("part 3: line ends changed", op, f"{self.eol} before")
        return None

    def check_region(self, step, before, after):
        """Lines outside the edited entry's lines (and the comment lines right above them) stay."""
        region = allowed_region(before, self.index, step)
        if region is None:
            return None
        self.region_checks += 1
        # The byte-order mark is checked on its own; here it would make a first line differ that did not change.
        why = corpus.check_lines(before.removeprefix("\ufeff"), after.removeprefix("\ufeff"), "replace", region)
        if why and why != "nothing changed":
            return Failure("part 3: lines outside the edited entry changed", step.op, why)
        return None

    # -- one step
    def run(self, step):
        """Runs the step; returns a Failure or None."""
        if step.op == "txn":
            return self.run_txn(step)
        doc = self.doc
        outcome, new_root, placed_value, placed_path = apply_model(self.root, step)
        before_rev = doc._revision()
        before_text = self.prev_source
        try:
            call(doc, step)
        except REFUSALS as exc:
            if outcome == OK:
                return Failure("a valid edit is refused", step.op, f"{type(exc).__name__}: {exc}")
            return self.check_unchanged(step, before_rev, before_text)
        except Exception as exc:
            return Failure("an edit raises an unexpected error", step.op, f"{type(exc).__name__}: {exc}")
        if outcome == ERROR:
            return Failure("an invalid edit is accepted", step.op,
                           f"the model says it is invalid: {describe_invalid(step)}")
        if step.op not in ("flush", "reparse") and doc._revision() != before_rev + 1:
            return Failure("an edit does not count itself once", step.op,
                           f"revision {before_rev} -> {doc._revision()}")
        if outcome == LOOSE:
            fail = self.check_loose(step, placed_value, placed_path)
            if fail:
                return fail
        else:
            if outcome == EITHER:
                new_root = self.root  # the data stays
                if step.op in ("_set_anchor_path", "_remove_anchor_path"):
                    target = node_at(new_root, tuple(step.args[0]))
                    if target is not None:
                        target.anchor = step.args[1] if step.op == "_set_anchor_path" else None
            self.root = new_root
            fail = self.check_tree(step.op)
            if fail:
                return fail
        if step.op == "_set_comment_path" and outcome != ERROR:
            first = step.args[1].split("\n")[0].strip()
            if first and first not in doc.source():
                return Failure("a comment set is not written", step.op, repr(step.args[1]))
        if self.check_each or step.op in ("flush", "reparse") or (step.op == "_sort_keys_path" and outcome == EITHER):
            return self.flush_and_check(step)  # (after a sort among anchors the model reads the text again)
        return None

    def check_loose(self, step, value, path):
        doc = self.doc
        try:
            tree = doc.to_dict()
            source = doc.source()
        except Exception as exc:
            return Failure("to_dict or source() raises", step.op, f"{type(exc).__name__}: {exc}")
        try:
            loaded = vy.safe_loads(source, schema=self.schema)[self.index if self.many else 0]
        except Exception as exc:
            return Failure("part 2: source() does not load", step.op, f"{type(exc).__name__}: {exc}")
        if not same(tree, loaded):
            return Failure("part 2: to_dict() and safe_loads(source()) disagree", step.op, describe(tree, loaded))
        if path is not None:
            got = corpus.data_at(tree, path)
            if got is corpus._MISSING or not same(got, value):
                return Failure("part 1: the value set is not at its path", step.op, describe(value, got))
        try:
            self.root = models_from_text(source, self.schema)[self.index if self.many else 0]
            to_data(self.root)
        except (yaml.YAMLError, KeyError, Unreadable) as exc:
            return Failure("part 2: libyaml does not read source()", step.op, f"{type(exc).__name__}: {exc}"[:200])
        except RecursionError:
            return Failure("part 2: an alias of source() names a node that holds it", step.op, "")
        return None

    def check_unchanged(self, step, before_rev, before_text):
        doc = self.doc
        if doc._revision() != before_rev:
            return Failure("a refused edit changes the revision", step.op, "")
        fail = self.check_tree(step.op + " (refused)")
        if fail:
            return Failure("a refused edit changes the tree", step.op, fail.message)
        if self.check_each:
            now = doc.source()
            if now != before_text:
                return Failure("a refused edit changes source()", step.op, describe_text(before_text, now))
        return None

    def flush_and_check(self, step):
        before = self.prev_source
        try:
            source = self.doc.source()
        except Exception as exc:
            return Failure("source() raises", step.op, f"{type(exc).__name__}: {exc}")
        fail = self.check_text(step.op, source)
        if fail:
            return fail
        if step.op in ("flush", "reparse"):
            if self.check_each and source != before:
                return Failure("a flush or reparse changes source()", step.op, describe_text(before, source))
        elif self.check_each:
            fail = self.check_region(step, before, source)
            if fail:
                return fail
        self.prev_source = source
        fail = self.check_tree(step.op)
        if fail is None and step.op in ("reparse", "_sort_keys_path"):
            # Same data, but a sort may have moved an anchor to its first use, which a reparse makes the tree's:
            # the model follows the text.
            self.root = models_from_text(source, self.schema)[self.index if self.many else 0]
        return fail

    def run_txn(self, step):
        doc = self.doc
        saved_root = clone(self.root)
        saved_source = doc.source()
        self.prev_source = saved_source
        saved_rev = doc._revision()
        saved_tree = doc.to_dict()
        check_each = self.check_each
        fail = None
        try:
            with doc:
                for inner in step.inner:
                    fail = self.run(inner)
                    if fail:
                        break
                if step.rollback and not fail:
                    raise _Rollback()
        except _Rollback:
            pass
        self.check_each = check_each
        if fail:
            return fail
        if step.rollback:
            self.prev_source = saved_source
        else:
            return self.flush_and_check(Step("flush")) if self.check_each else None
        self.root = saved_root
        if doc._revision() != saved_rev:
            return Failure("a rolled-back transaction changes the revision", "txn", f"{saved_rev} -> {doc._revision()}")
        if not same(doc.to_dict(), saved_tree):
            return Failure("a rolled-back transaction changes the tree", "txn", describe(saved_tree, doc.to_dict()))
        if doc.source() != saved_source:
            return Failure("a rolled-back transaction changes source()", "txn",
                           describe_text(saved_source, doc.source()))
        return self.check_tree("txn")


def pyyaml_limit(exc, data):
    """Whether PyYAML refuses the text for a reason of its own, not for a fault of the text: a redefined anchor
    (YAML allows it), a local tag it has no constructor for, or a "<<" that YAML 1.1 reads as a merge."""
    text = str(exc)
    if isinstance(exc, yaml.composer.ComposerError) and "duplicate anchor" in text:
        return True
    if isinstance(exc, yaml.constructor.ConstructorError):
        if "could not determine a constructor for the tag '!" in text:
            return True
        if ("merge" in text or "merging" in text) and holds_merge_text(data):
            return True
    return False


def holds_merge_text(data):
    if data == "<<":
        return True
    if isinstance(data, dict):
        return any(holds_merge_text(k) or holds_merge_text(v) for k, v in data.items())
    if isinstance(data, list):
        return any(holds_merge_text(v) for v in data)
    return False


class _Rollback(Exception):
    pass


def describe(want, got):
    d = first_difference(want, got)
    if d is None:
        return "equal data (order or identity only)"
    where, a, b = d
    return f"at {list(where)}: expected {a!r}, got {b!r}"[:300]


def describe_text(a, b):
    old, new = corpus.split_lines(a), corpus.split_lines(b)
    p, oe, ne = corpus.changed_span(old, new)
    return f"lines {p + 1}-{oe} {old[p:oe]!r} became {new[p:ne]!r}"[:300]


def describe_invalid(step):
    return f"{step.op} {step.args!r}"[:200]


# ---------------------------------------------------------------------------------------------------------------
# Where an edit may write: reference positions from libyaml, as the edit corpus test works them out.

# libyaml's marks do not count a byte-order mark; PyYAML's pure-Python reader does.
_BOM_COUNTED = yaml.compose("\ufeffa", Loader=corpus.LOADER).start_mark.index == 1


def allowed_region(text, index, step):
    if not _BOM_COUNTED:
        text = text.removeprefix("\ufeff")  # (the lines compared leave it out too)
    try:
        refs = corpus.compose(text)
    except yaml.YAMLError:
        return None
    if index >= len(refs):
        return None
    ref = refs[index]
    lines = corpus.Lines(text)
    op, args = step.op, step.args
    if op == "__setitem__":
        paths = [(args[0],)]
    elif op == "__delitem__":
        paths = [(args[0],)]
    elif op == "_set_many_path":
        paths = [tuple(p) for p, _ in args[0]]
    elif op == "_move_path":
        paths = [tuple(args[0]), tuple(args[1])]
    else:
        paths = [tuple(args[0])]
    # A document's own lines start after the previous document's last line: its marker and header comments.
    # and end where the next one starts.
    doc_start = 0 if index == 0 else (lines.last(refs[index - 1]) or lines.of(refs[index - 1].start)) + 1
    doc_end = len(lines.lines) - 1
    if index + 1 < len(refs):
        doc_end = lines.of(refs[index + 1].start)
        while doc_end > 0 and not lines.lines[doc_end].startswith("---"):
            doc_end -= 1
    regions = []
    for path in paths:
        r = region_of(lines, ref, path, grow_to_parent=op in ("_insert_path", "_append_path"),
                      doc=(doc_start, doc_end), removes=op in ("_delete_path", "__delitem__", "_move_path"))
        if r is None:
            return None
        regions.append(r)
    first = min(r[0] for r in regions)
    last = max(r[1] for r in regions)
    while first > 0 and lines.comment(first - 1):
        first -= 1
    return first, last


def region_of(lines, ref, path, grow_to_parent=False, doc=(0, 0), removes=False):
    """The lines of the entry or item at the path, widened as layouts require; for a path that does not exist,
    those of the deepest existing node on it."""
    chain = None
    for cut in range(len(path), -1, -1):
        chain = corpus.ref_chain(ref, path[:cut])
        if chain is not None:
            exact = cut == len(path)
            break
    if chain is None:
        return None
    if any(n.kind == "alias" for n, _ in chain):
        return None
    if exact and removes and len(chain) > 1 and len(chain[-2][0].entries) == 1:
        chain = chain[:-1]  # the collection becomes empty and is written as such: its own lines change
        exact = False
    k = len(chain) - 1
    own = corpus.unit(lines, chain, k)
    wide = corpus.widened(lines, chain, k if (grow_to_parent or not exact) else k - 1,
                          entry_edit=exact and bool(path) and isinstance(path[-1], str))
    if wide is not None:
        own = (min(own[0], wide[0]), max(own[1], wide[1]))
    if not exact or grow_to_parent:  # a new entry or item goes right after the collection's last line
        own = (own[0], own[1] + 1)
    if k == 0:  # the whole document: with its marker and the comments around it
        own = (min(own[0], doc[0]), max(own[1], doc[1]))
    elif exact:
        # Comment lines right after an entry, indented deeper than it, are inside it: a removed entry takes them
        # along, and a block collection's own comment is written there.
        line = lines.lines[own[0]]
        column = len(line) - len(line.lstrip(" "))
        last = own[1]
        while last + 1 < len(lines.lines) and lines.comment(last + 1):
            nxt = lines.lines[last + 1]
            if len(nxt) - len(nxt.lstrip(" ")) <= column:
                break
            last += 1
        own = (own[0], last)
    return own


# ---------------------------------------------------------------------------------------------------------------
# Running, shrinking and reporting.

def replay(text, index, steps, check_each, schema="core"):
    """The first failure of the steps on a fresh document, with the number of steps run, or (None, n)."""
    case = Case(text, index, check_each, schema)
    fail = case.check_tree("parse")
    if fail:
        return fail, 0
    for n, step in enumerate(steps):
        fail = case.run(step)
        if fail:
            return fail, n + 1
    if not check_each:
        fail = case.flush_and_check(Step("flush"))
        if fail:
            return fail, len(steps)
    return None, len(steps)


_LONE_CR = re.compile(r"\r(?!\n)")


def shrink(text, index, steps, check_each, failure, budget=4.0, schema="core"):
    """A shorter text and step list that fail with the same check."""
    deadline = time.monotonic() + budget
    want = failure.check

    def fails(t, s):
        try:
            f, _ = replay(t, index, s, check_each, schema)
        except Exception:
            return False
        return f is not None and f.check == want

    changed = True
    while changed and time.monotonic() < deadline:
        changed = False
        for i in range(len(steps) - 1, -1, -1):
            if time.monotonic() > deadline:
                break
            trial = steps[:i] + steps[i + 1:]
            if trial and fails(text, trial):
                steps, changed = trial, True
                continue
            if steps[i].op == "txn":
                flat = steps[:i] + steps[i].inner + steps[i + 1:]
                if fails(text, flat):
                    steps, changed = flat, True
        # Lines of the text, in chunks from halves down to single lines.
        lines = text.split("\n")
        lone_cr = _LONE_CR.search(text) is not None
        size = max(1, len(lines) // 2)
        while size >= 1 and time.monotonic() < deadline:
            i = len(lines) - size
            while i >= 0 and time.monotonic() < deadline:
                kept = lines[:i] + lines[i + size:]
                trial = "\n".join(kept)
                if not lone_cr and _LONE_CR.search(trial):
                    i -= size  # a CR LF text cut into one whose last line ends with a lone CR: another case
                    continue
                try:
                    readable = len(models_from_text(trial, schema)) > index
                except Exception:
                    readable = False
                if readable and fails(trial, steps):
                    lines, text, changed = kept, trial, True
                i -= size
            size //= 2
    return text, steps


def reproducer(text, index, steps, check_each, failure, schema="core"):
    many = len(models_from_text(text, schema)) > 1
    opt = "" if schema == "core" else f", schema={schema!r}"
    load = f"vy.parse_all_docs(text{opt})[{index}]" if many else f"vy.parse(text{opt})"
    setup = [f"vy.register_schema({CUSTOM_SCHEMA!r}, {CUSTOM_SCHEMA_TEXT!r})"] if schema == CUSTOM_SCHEMA else []
    body = [s.code_with_flush("", check_each) for s in steps]
    return "\n".join([f"# {failure.signature()}: {failure.message}", "import velmo_yaml as vy"] + setup +
                      [f"text = {text!r}", f"doc = {load}"] + body)


@dataclass
class Tally:
    texts: int = 0
    steps: int = 0
    region_checks: int = 0
    skipped: list = field(default_factory=list)
    failures: dict = field(default_factory=dict)  # signature -> reproducer
    counts: dict = field(default_factory=dict)  # signature -> occurrences
    shrink_seconds: float = 30.0  # for all reproducers together, so that a broken build still ends in time

    def summary(self, title):
        out = [f"{title}: {self.texts} texts, {self.steps} steps, {self.region_checks} line checks, "
               f"{len(self.skipped)} texts left out, {len(self.failures)} distinct failures"]
        for sig, repro in sorted(self.failures.items()):
            out.append(f"--- {sig} ({self.counts[sig]} times)\n{repro}")
        return "\n".join(out)


def run_text(tally, text, rng, n_steps, name="", shrink_budget=4.0, schema="core"):
    """Edits one text with random steps, adding what it finds to the tally."""
    try:
        roots = models_from_text(text, schema)
    except (yaml.YAMLError, KeyError, Unreadable, RecursionError) as exc:
        tally.skipped.append((name, f"not read by the model: {type(exc).__name__}"))
        return
    if not roots:
        tally.skipped.append((name, "no document"))
        return
    try:
        vy.safe_loads(text, schema=schema)
    except Exception as exc:
        tally.skipped.append((name, f"not loaded: {type(exc).__name__}"))
        return
    index = rng.randrange(len(roots))
    check_each = rng.random() < 0.8
    try:
        case = Case(text, index, check_each, schema)
    except Exception as exc:
        tally.skipped.append((name, f"not parsed: {type(exc).__name__}"))
        return
    tally.texts += 1
    steps = []
    fail = case.check_tree("parse")
    try:
        if fail is None:
            for _ in range(n_steps):
                step = random_step(rng, case.root, schema=schema)
                steps.append(step)
                fail = case.run(step)
                tally.steps += 1 + len(step.inner)
                if fail:
                    break
            else:
                if not check_each:
                    fail = case.flush_and_check(Step("flush"))
    except Exception as exc:  # the model itself could not follow: shown as a failure of its own
        fail = Failure("the model fails", steps[-1].op if steps else "parse", f"{type(exc).__name__}: {exc}")
    tally.region_checks += case.region_checks
    if fail is None:
        return
    sig = fail.signature()
    tally.counts[sig] = tally.counts.get(sig, 0) + 1
    if sig in tally.failures:
        return
    budget = min(shrink_budget, tally.shrink_seconds)
    started = time.monotonic()
    small_text, small_steps = shrink(text, index, steps, check_each, fail, budget, schema) if budget > 0 else \
        (text, steps)
    tally.shrink_seconds -= time.monotonic() - started
    try:
        final, _ = replay(small_text, index, small_steps, check_each, schema)
    except Exception:
        final = None
    tally.failures[sig] = (f"# from {name}\n" if name else "") + reproducer(
        small_text, index, small_steps, check_each, final or fail, schema)
