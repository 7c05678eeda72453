"""The module's complete surface: its names, docstrings and signatures, and the type stubs that describe them."""

import ast
import inspect
import io
import os
import re
import subprocess
import sys
import types
from pathlib import Path

import pytest

import velmo_yaml
# The package's Python submodules: attributes of the package once imported, which other tests do.
import velmo_yaml.cli  # noqa: F401
import velmo_yaml.path_text  # noqa: F401

ROOT = Path(__file__).resolve().parents[2]
STUB_SOURCE = ROOT / "python" / "velmo_yaml" / "__init__.pyi"
MODULE_DIR = Path(velmo_yaml.__file__).resolve().parent
TYPING_EXAMPLE = Path(__file__).resolve().parent / "typing_example.py"

FUNCTIONS = [
    "clear_tag_handlers",
    "clear_type_handlers",
    "detect_language",
    "dump_file",
    "from_dict",
    "from_json",
    "get_language",
    "get_plugin",
    "list_languages",
    "list_plugins",
    "list_schemas",
    "load_schema",
    "negotiate_language",
    "parse",
    "parse_all_docs",
    "parse_file",
    "parse_stream",
    "read_markdown",
    "read_markdown_str",
    "register_schema",
    "register_tag",
    "register_type",
    "remove_tag",
    "remove_type",
    "safe_dump",
    "safe_load",
    "safe_loads",
    "set_language",
    "validate_against_registered_schema",
    "validate_against_schema",
    "validate_custom_types",
]
CLASSES = ["YAML", "StreamIterator", "YamlStream", "YamlDocument", "YamlMapping", "YamlList", "YamlEvent"]
SUBMODULES = ["cli", "path_text"]
EXCEPTION_BASES = {
    "YamlParseError": "ValueError",
    "YamlSerializeError": "ValueError",
    "YamlTagError": "ValueError",
    "YamlTagSkip": "YamlTagError",
    "YamlTypeError": "TypeError",
    "YamlValidateError": "ValueError",
    "YamlEditError": "ValueError",
    "YamlPathError": "ValueError",
    "YamlMaxDepthError": "ValueError",
    "YamlDuplicateKeyError": "ValueError",
    "YamlStaleContainerError": "YamlEditError",
}

FUNCTION_DOCS = {
    "parse": "Parse a YAML string (str or bytes) and return an editable `YamlDocument`.",
    "parse_all_docs": "Parse a multi-document YAML stream and return all `YamlDocument` objects.",
    "parse_file": "Parse a YAML file and return an editable `YamlDocument`.",
    "safe_load": "Parse YAML into a Python dict/list, resolving anchors and merges.",
    "safe_loads": "Parse a multi-document YAML stream into a list of dicts/lists.",
    "read_markdown": "Read a Markdown file and extract YAML front matter, returning `(frontmatter, body)`.",
    "read_markdown_str": "Extract YAML front matter from a Markdown string, returning `(frontmatter, body)`.",
    "safe_dump": "Serialize a Python dict/list to a YAML string.",
    "from_dict": "Convert a Python dict/list to a YAML string (auto-selects block/flow style).",
    "dump_file": "Serialize a Python object to YAML and write to a file.",
    "from_json": "Convert a JSON string to a YAML string.",
    "parse_stream": "Event-stream parsing. With `on_event` callback, consumes events and returns `None`. "
    "Otherwise returns a lazy `StreamIterator`.",
    "register_type": "Register a custom type handler (Community Plugins).",
    "remove_type": "Remove a specific custom type handler.",
    "clear_type_handlers": "Clear all custom type handlers.",
    "list_plugins": "List all registered custom type plugins with their metadata.\n\n"
    "Returns a list of ``(tag, python_type)`` tuples for every registered\n`CustomType` handler.",
    "get_plugin": "Get metadata for a registered plugin by tag.\n\n"
    "Returns ``(tag, python_type)`` or ``None`` if the tag is not registered.",
    "validate_custom_types": "Validate a Python object against all registered CustomType validators.\n\n"
    "Recursively walks dicts and lists. For each value that matches a\n"
    "registered type's `python_type`, calls the handler's `validate` method.\n"
    "Raises `ValueError` if any value fails validation.",
}

CLASS_DOCS = {
    "YAML": "Configured YAML parser instance (rt / safe / full).",
    "StreamIterator": "YAML event stream iterator, yielding parsed events one by one.",
    "YamlDocument": "Round-trip editable YAML document with transaction support, path editing, and source "
    "preservation.",
    "YamlStream": "Lazy, constant-memory stream of YAML documents from a [`ChunkCharIter`].\n\n"
    "`__next__` parses exactly one event per call (driving the event parser\n"
    "incrementally), so a large file is never fully buffered. Errors surface\n"
    "exactly once as a `YamlParseError`; after an error or `close()` the\n"
    "iterator returns `None` (StopIteration).",
}

METHOD_DOCS = {
    ("YAML", "__init__"): "Create a YAML instance; `typ` can be `rt`/`safe`/`full`.",
    ("YAML", "parse"): "Parse a YAML string and return a `YamlDocument`.",
    ("YAML", "parse_all_docs"): "Parse multi-document YAML and return a list of `YamlDocument`.",
    ("YAML", "parse_file"): "Parse a YAML file and return a `YamlDocument`.",
    ("YAML", "safe_load"): "Parse YAML into a dict/list (resolves anchors and merges).",
    ("YAML", "safe_loads"): "Parse multi-document YAML into a list of dicts/lists.",
    ("YAML", "dump_stream"): "Streaming writer: serialize documents to `file_obj` (write(str)), constant memory.",
    ("YAML", "dump_file"): "Streaming writer: serialize documents to `path` (native file handle, no GIL blocking).",
    ("YAML", "load_stream"): "Lazy event iterator: incrementally read from `file_obj` (read() returns str or bytes).",
    ("YAML", "load_stream_file"): "Lazy event iterator: incrementally read from file path (native file handle, no "
    "GIL blocking).",
    ("YAML", "__reduce__"): "Helper for pickle.",
    ("StreamIterator", "__iter__"): "Return self (iterator protocol).",
    ("StreamIterator", "__next__"): "Yield the next event dict; return `None` when the stream ends.",
    ("YamlStream", "close"): "提前终止：停止读取后续 chunk。幂等。",
    ("YamlDocument", "__getitem__"): "Access a child node by key (mapping) or index (sequence).",
    ("YamlDocument", "__setitem__"): "Set the value for a mapping key, `doc['key'] = value`.",
    ("YamlDocument", "__delitem__"): "Delete a mapping key, `del doc['key']`.",
    ("YamlDocument", "__contains__"): "Check if a key exists in the mapping.",
    ("YamlDocument", "__len__"): "Return the number of mapping entries or sequence length.",
    ("YamlDocument", "__iter__"): "Return an iterator over keys (mapping) or values (sequence).",
    ("YamlDocument", "__repr__"): "Return a `YamlDocument(...)` representation.",
    ("YamlDocument", "__str__"): "Return the YAML string representation.",
    ("YamlDocument", "get"): "Access a value by top-level mapping key, returning `default` if not found.\n"
    "Path-based access is available via `find()` / `node()`.",
    ("YamlDocument", "source"): "Return the current YAML source string.",
    ("YamlDocument", "flush_source"): "Lazily re-serialize the AST into `source` if edits have occurred.",
    ("YamlDocument", "to_dict"): "Convert the document to a Python dict/list, resolving anchor references.",
    ("YamlDocument", "version"): "Return the YAML version string.",
    ("YamlDocument", "root_type"): "Return the root node type: `scalar`/`mapping`/`sequence`/`null`/`alias`.",
    ("YamlDocument", "_revision"): "Return the current revision number (incremented on each edit).",
    ("YamlDocument", "_walk_paths"): "Walk the AST depth-first, returning a list of path tuples.\n"
    "Each path tuple contains strings (mapping keys) and ints (sequence indices).\n"
    "The first element is always the root node (empty path).",
    ("YamlDocument", "_scalar_paths"): "Walk only scalar/null nodes, returning their path tuples.",
    ("YamlDocument", "_state"): "Return (schema, resolve_merges, max_depth, allow_duplicate_keys, document): what "
    "reading `source()` again needs to give this document.",
    ("YamlDocument", "_set_path"): "Set a value by path (internal, called by `__setitem__`).",
    ("YamlDocument", "_delete_path"): "Delete a node by path (internal, called by `__delitem__`).",
    ("YamlDocument", "_insert_path"): "Insert a value by path (internal, inserts at a sequence position).",
    ("YamlDocument", "_append_path"): "Append a value by path (internal, appends to a sequence).",
    ("YamlDocument", "_rename_path"): "Rename a mapping key by path (internal).",
    ("YamlDocument", "_move_path"): "Move a subtree from `src_segments` to `dst_segments` (internal).",
    ("YamlDocument", "_copy_path"): "Copy the subtree at `segments` as a standalone Python object (internal).",
    ("YamlDocument", "_set_many_path"): "Set multiple values at once (internal). Each pair is (segments, value).",
    ("YamlDocument", "_sort_keys_path"): "Sort the keys of the mapping at `segments` in place (internal).",
    ("YamlDocument", "_get_comment"): "Get the comment text on the node at `segments` (internal).",
    ("YamlDocument", "_get_anchor"): "Get the anchor name on the node at `segments` (internal).",
    ("YamlDocument", "_get_tag"): "Get the YAML tag on the node at `segments` (internal).",
    ("YamlDocument", "_get_scalar_style"): "Get the scalar style on the node at `segments` (internal).",
    ("YamlDocument", "_get_chomping"): "Get the chomping indicator on the node at `segments` (internal).",
    ("YamlDocument", "_get_flow_style"): "Get the flow style on the node at `segments` (internal).",
    ("YamlDocument", "_set_comment_path"): "Set a comment on the node at `segments` (internal).",
    ("YamlDocument", "_remove_comment_path"): "Remove the comment on the node at `segments` (internal).",
    ("YamlDocument", "_set_anchor_path"): "Set an anchor on the node at `segments` (internal).",
    ("YamlDocument", "_remove_anchor_path"): "Remove the anchor on the node at `segments` (internal).",
    ("YamlDocument", "_set_tag_path"): "Set a YAML tag on the node at `segments` (internal).",
    ("YamlDocument", "_remove_tag_path"): "Remove the YAML tag on the node at `segments` (internal).",
    ("YamlDocument", "_set_scalar_style_path"): "Set the scalar style on the node at `segments` (internal).",
    ("YamlDocument", "_set_chomping_path"): "Set the chomping indicator on the node at `segments` (internal).",
    ("YamlDocument", "_set_flow_style_path"): "Set the flow style on the node at `segments` (internal).",
    ("YamlDocument", "__enter__"): "Enter a transaction scope: snapshot AST + splice state. `with doc:` exits "
    "cleanly\npreserving edits; exceptions roll back the snapshot.",
    ("YamlDocument", "__exit__"): "",
    ("YamlDocument", "reparse"): "Reparse the current source, optionally changing merge behavior and schema.",
    ("YamlDocument", "to_yaml"): "Serialize the document to a YAML string (default 2-space indent).",
    ("YamlDocument", "to_yaml_with_options"): "Serialize with customizable indent, sorting, and explicit start/end "
    "markers.",
    ("YamlDocument", "to_json"): "Serialize to a JSON string (via Python `json.dumps`).",
}


def runtime_class(name):
    return getattr(velmo_yaml, name)


def own_classes(cls):
    """The classes of `cls`'s lineage that the package defines: the document's Python layer and its native base."""
    return [k for k in cls.__mro__ if k.__module__.split(".")[0] == "velmo_yaml"]


def member(cls, name):
    for k in own_classes(cls):
        if name in vars(k):
            return vars(k)[name]
    raise KeyError(name)


# --- the module's names and docstrings


def test_module_binds_exactly_the_surface():
    names = {n for n in dir(velmo_yaml) if not (n.startswith("__") and n.endswith("__"))}
    # The package's own modules: the native one, which the functions come from, the editing layer's, and the
    # public submodules (imported above).
    expected = (set(FUNCTIONS) | set(CLASSES) | set(EXCEPTION_BASES)
                | {"_native", "_containers", "_document", "_events", "_json_schema"} | set(SUBMODULES))
    assert len(FUNCTIONS) == 31 and len(EXCEPTION_BASES) == 11
    assert sorted(expected - names) == []
    assert sorted(names - expected) == []


def test_importing_the_package_leaves_the_submodules_alone():
    # `import velmo_yaml` loads the native module and the editing layer; the command line loads only when run.
    code = "import sys, velmo_yaml; print(sorted(m for m in sys.modules if m.startswith('velmo_yaml.')))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == str(["velmo_yaml._containers", "velmo_yaml._document", "velmo_yaml._events",
                                      "velmo_yaml._json_schema", "velmo_yaml._native", "velmo_yaml.path_text"])


@pytest.mark.parametrize("name", FUNCTIONS)
def test_function_is_bound(name):
    func = getattr(velmo_yaml, name, None)
    assert isinstance(func, types.BuiltinFunctionType), name
    assert func.__name__ == name


@pytest.mark.parametrize("name", CLASSES)
def test_class_is_bound(name):
    cls = getattr(velmo_yaml, name)
    assert isinstance(cls, type) and cls.__name__ == name and cls.__module__ == "velmo_yaml"


@pytest.mark.parametrize("name,doc", FUNCTION_DOCS.items())
def test_function_docstring(name, doc):
    assert getattr(velmo_yaml, name).__doc__ == doc


@pytest.mark.parametrize("name,doc", CLASS_DOCS.items())
def test_class_docstring(name, doc):
    assert runtime_class(name).__doc__ == doc


@pytest.mark.parametrize("owner,name,doc", [(*key, doc) for key, doc in METHOD_DOCS.items()])
def test_method_docstring(owner, name, doc):
    found = member(runtime_class(owner), name).__doc__
    # An empty docstring reads as None.
    assert (found or "") == doc


# --- the stubs


def stub_module():
    return ast.parse(STUB_SOURCE.read_text(encoding="utf-8"), filename=str(STUB_SOURCE))


def stub_defs(body):
    """Name -> every def of that name in `body` (overloads give several)."""
    defs = {}
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            defs.setdefault(node.name, []).append(node)
    return defs


def stub_classes():
    return {node.name: node for node in stub_module().body if isinstance(node, ast.ClassDef)}


def stub_params(func):
    """(name, kind, default) per parameter, in order, as inspect names them."""
    a = func.args
    positional = [(p, inspect.Parameter.POSITIONAL_ONLY) for p in a.posonlyargs]
    positional += [(p, inspect.Parameter.POSITIONAL_OR_KEYWORD) for p in a.args]
    defaults = [inspect.Parameter.empty] * (len(positional) - len(a.defaults)) + list(a.defaults)
    out = []
    for (p, kind), default in zip(positional, defaults):
        out.append((p.arg, kind, default))
    if a.vararg:
        out.append((a.vararg.arg, inspect.Parameter.VAR_POSITIONAL, inspect.Parameter.empty))
    for p, default in zip(a.kwonlyargs, a.kw_defaults):
        out.append((p.arg, inspect.Parameter.KEYWORD_ONLY, inspect.Parameter.empty if default is None else default))
    if a.kwarg:
        out.append((a.kwarg.arg, inspect.Parameter.VAR_KEYWORD, inspect.Parameter.empty))
    return [
        (name, kind, default if default is inspect.Parameter.empty else ast.literal_eval(default))
        for name, kind, default in out
    ]


def runtime_params(obj):
    return [(p.name, p.kind, p.default) for p in inspect.signature(obj).parameters.values()]


def constructor_params(cls):
    try:
        return runtime_params(cls)
    except TypeError:
        # Python 3.13.0's inspect.signature fails on a class whose __init__ is a native method; its own signature
        # tells the same.
        return without_self(runtime_params(cls.__init__))


def without_self(params):
    assert params and params[0][0] == "self", params
    return params[1:]


def runtime_members(cls):
    """The names the package's classes of `cls`'s lineage define: methods and the slots they fill. The Python
    layer's own helpers (a leading underscore, not a slot, not a name of the native class) are not surface."""
    names = set()
    native = {n for k in own_classes(cls) if k.__module__ == "velmo_yaml._native" for n in vars(k)}
    for name, value in [(n, v) for k in own_classes(cls) for n, v in vars(k).items()]:
        # (__firstlineno__ and __static_attributes__: what Python 3.13 records of every class.)
        if name in ("__doc__", "__module__", "__new__", "__dict__", "__weakref__", "__qualname__", "__slots__",
                    "__hash__", "__abstractmethods__", "_abc_impl", "_MISSING", "__annotations__",
                    "__firstlineno__", "__static_attributes__"):
            continue
        if name.startswith("_") and not name.endswith("__") and name not in native:
            continue
        # A live container overrides its builtin base's methods, which the stub's base already declares.
        if any(name in vars(base) and name != "__init__" for base in (dict, list) if issubclass(cls, base)):
            continue
        # A constructor that takes no part (the instances come from the module's functions) is not declared.
        if name == "__init__" and isinstance(value, types.WrapperDescriptorType):
            continue
        names.add(name)
    return names


def test_stubs_are_installed_beside_the_module():
    # A package with its stubs inside (PEP 561): type checkers find them wherever the package is installed.
    assert MODULE_DIR.name == "velmo_yaml" and Path(velmo_yaml.__file__).name == "__init__.py"
    assert (MODULE_DIR / "__init__.pyi").read_bytes() == STUB_SOURCE.read_bytes()
    assert (MODULE_DIR / "py.typed").is_file()
    assert velmo_yaml._native.__name__ == "velmo_yaml._native"


def test_stub_names_are_the_module_names():
    tree = stub_module()
    public = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            public.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            public.add(node.target.id)
        elif isinstance(node, ast.Assign):
            public.update(t.id for t in node.targets)
    public = {n for n in public if not n.startswith("_")}
    # Submodules are not names of the package's stub: type checkers find them as modules of the package.
    runtime = {n for n in dir(velmo_yaml) if not n.startswith("_")} - set(SUBMODULES)
    assert all(isinstance(getattr(velmo_yaml, n), types.ModuleType) for n in SUBMODULES)
    assert sorted(public - runtime) == []
    assert sorted(runtime - public) == []


def test_streams_are_of_the_module_s_stream_class():
    stream = velmo_yaml.YAML().load_stream(io.StringIO(""))
    assert type(stream) is velmo_yaml.YamlStream
    with pytest.raises(TypeError):
        velmo_yaml.YamlStream()


def subclassable(cls):
    try:
        type("Derived", (cls,), {})
    except TypeError:
        return False
    return True


@pytest.mark.parametrize("name", [n for n in CLASSES if n != "YamlEvent"] + sorted(EXCEPTION_BASES))
def test_classes_that_cannot_be_subclassed_are_final_in_the_stubs(name):
    stub = stub_classes()[name]
    final = any(isinstance(d, ast.Name) and d.id == "final" for d in stub.decorator_list)
    assert final == (not subclassable(getattr(velmo_yaml, name)))


def test_the_event_type_describes_the_events():
    import typing

    hints = typing.get_type_hints(velmo_yaml.YamlEvent)
    for event in velmo_yaml.parse_stream("a: &x !t [1]  # c\nb: *x\n"):
        assert list(event) == list(hints)
        for key, value in event.items():
            assert isinstance(value, typing.get_args(hints[key]) or hints[key])


@pytest.mark.parametrize("name", FUNCTIONS)
def test_stub_function_signature(name):
    defs = stub_defs(stub_module().body)
    assert name in defs, f"{name} missing from the stubs"
    expected = runtime_params(getattr(velmo_yaml, name))
    if len(defs[name]) == 1:
        assert stub_params(defs[name][0]) == expected
        return
    # Overloads each name every parameter; one may leave out a default to require an argument.
    for func in defs[name]:
        params = stub_params(func)
        assert [p[:2] for p in params] == [p[:2] for p in expected]
        for (name_, _, default), (_, _, runtime_default) in zip(params, expected):
            assert default in (inspect.Parameter.empty, runtime_default), name_


@pytest.mark.parametrize("name", [n for n in CLASSES if n != "YamlEvent"])  # a TypedDict has no methods
def test_stub_class_methods(name):
    cls = runtime_class(name)
    stub = stub_classes()[name]
    defs = stub_defs(stub.body)
    assert sorted(defs) == sorted(runtime_members(cls))
    for method, funcs in defs.items():
        [func] = funcs
        params = without_self(stub_params(func))
        if method == "__init__":
            # The class's own text signature is the constructor's.
            assert params == constructor_params(cls), method
            continue
        try:
            expected = without_self(runtime_params(member(cls, method)))
        except ValueError:  # no text signature: a method of no arguments
            expected = []
        # `self` is positional-only at run time; the other parameters must agree in kind too.
        assert params == expected, method


@pytest.mark.parametrize("name,base", EXCEPTION_BASES.items())
def test_stub_exception_bases(name, base):
    stub = stub_classes()[name]
    assert [b.id for b in stub.bases] == [base]
    assert [b.__name__ for b in getattr(velmo_yaml, name).__bases__] == [base]


# --- type checking and running an example that uses the whole API


def module_env(**extra):
    env = dict(os.environ)
    env.update(extra)
    return env


# Each line must be a type error under the stubs.
MISTYPED = [
    "velmo_yaml.safe_load(42)",
    'velmo_yaml.safe_loads(b"a: 1", schema=b"core")',
    'line: str = velmo_yaml.YamlParseError("x").line',
    'velmo_yaml.parse_file(b"a.yaml")',
    'velmo_yaml.read_markdown_str("x", max_depth="1")',
    'body: int = velmo_yaml.read_markdown_str("x")[1]',
    'velmo_yaml.parse_stream("a", on_event=lambda e: True).__next__()',
    'velmo_yaml.YAML(typo="rt")',
    'velmo_yaml.parse("a").no_such_method()',
    "velmo_yaml.list_plugins().append(1)",
    "velmo_yaml.YAML().load_stream(42)",
    'velmo_yaml.YAML().dump_stream(object(), [{"a": 1}])',
    'error: ValueError = velmo_yaml.YamlTypeError("x")',
    'velmo_yaml.register_tag("!t", lambda text: 1)',
    'n: int = velmo_yaml.get_plugin("!t")',
    'velmo_yaml.parse("a")._set_path(["a"], 1, create_missing="yes")',
    'velmo_yaml.parse("a")[1.5]',
    'velmo_yaml.safe_dump({"a": 1}, sort_keys=True)',
    "class Derived(velmo_yaml.YamlStream): ...",
    'event: velmo_yaml.YamlEvent = {"line": 0}',
]


def test_mypy_strict_accepts_the_example_and_refuses_mistakes(tmp_path):
    pytest.importorskip("mypy")
    bad = tmp_path / "mistyped.py"
    header = ["import velmo_yaml", "", "", "def mistakes() -> None:"]
    bad.write_text("\n".join(header + ["    " + line for line in MISTYPED]) + "\n", encoding="utf-8")
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), "--no-error-summary",
         "--hide-error-context", str(TYPING_EXAMPLE), str(bad)],
        # mypy finds an installed package itself and refuses a site-packages folder in MYPYPATH; a build tree it
        # finds through MYPYPATH.
        env=module_env() if MODULE_DIR.parent.name == "site-packages" else module_env(MYPYPATH=str(MODULE_DIR.parent)),
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=600,
    )
    errors = [line for line in result.stdout.splitlines() if ": error: " in line]
    assert [e for e in errors if TYPING_EXAMPLE.name in e] == []
    flagged = {int(m.group(1)) for e in errors if (m := re.match(r".*mistyped\.py:(\d+): error", e))}
    missing = [line for n, line in enumerate(MISTYPED, start=len(header) + 1) if n not in flagged]
    assert missing == [], result.stdout
    assert len(errors) >= len(MISTYPED) and result.returncode == 1, result.stdout + result.stderr


def test_typing_example_runs(tmp_path):
    # In a process of its own: it registers schemas and types, which live as long as the process.
    result = subprocess.run(
        [sys.executable, str(TYPING_EXAMPLE)],
        env=module_env(PYTHONPATH=str(MODULE_DIR.parent)),
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert result.returncode == 0, result.stderr


def test_stubtest_finds_the_stubs_true_to_the_package(tmp_path):
    pytest.importorskip("mypy")
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "velmo_yaml", "--allowlist", str(ROOT / "stubtest_allowlist.txt"),
         "--mypy-config-file", str(tmp_path / "none.ini")],
        env=module_env(PYTHONPATH=str(MODULE_DIR.parent), MYPY_CACHE_DIR=str(tmp_path / "cache")),
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert result.returncode == 0, result.stdout + result.stderr
