"""The velmo-yaml command line, on real files: edits that change only their lines, reads, conversions, validation
and checks with FILE:LINE:COLUMN findings, standard input and output, and exit statuses (0, 1 data, 2 usage)."""

import copy
import difflib
import io
import json
import os
import re
import stat
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest
import yaml

import velmo_yaml as vy
from velmo_yaml import cli
from shared_data import CORPUS

ROOT = Path(__file__).resolve().parents[2]
DEPLOYMENT = CORPUS / "kubernetes" / "AI__model-serving-tensorflow__deployment.yaml"
TWO_DOCUMENTS = CORPUS / "kubernetes" / "_archived__https-nginx__nginx-app.yaml"  # a Service, then an RC
WORKFLOW = CORPUS / "github-workflows" / "ci__android.yml"

pytestmark = pytest.mark.skipif(
    not all(p.is_file() for p in (DEPLOYMENT, TWO_DOCUMENTS, WORKFLOW)),
    reason="the real-world YAML corpus is not beside the repository",
)

# Line ends and a byte order mark: a copy of a corpus file in each.
LAYOUTS = {
    "lf": lambda data: data,
    "crlf": lambda data: data.replace(b"\n", b"\r\n"),
    "crlf-bom": lambda data: b"\xef\xbb\xbf" + data.replace(b"\n", b"\r\n"),
}


@dataclass
class Result:
    status: int
    out: bytes
    err: str

    @property
    def text(self):
        return self.out.decode("utf-8")


def run(*argv, stdin=b""):
    """The tool in its own process, as a shell runs it."""
    done = subprocess.run([sys.executable, "-m", "velmo_yaml", *map(str, argv)], input=stdin,
                          capture_output=True, env=os.environ.copy(), timeout=120)
    return Result(done.returncode, done.stdout, done.stderr.decode("utf-8"))


def invoke(*argv, stdin=b""):
    """cli.main in this process, its standard streams replaced by byte buffers."""
    out, err = io.BytesIO(), io.BytesIO()
    streams = [io.TextIOWrapper(b, encoding="utf-8", newline="") for b in (io.BytesIO(stdin), out, err)]
    saved = sys.stdin, sys.stdout, sys.stderr
    sys.stdin, sys.stdout, sys.stderr = streams
    try:
        status = cli.main([str(a) for a in argv])
    finally:
        for stream in streams[1:]:
            stream.flush()
        sys.stdin, sys.stdout, sys.stderr = saved
    return Result(status, out.getvalue(), err.getvalue().decode("utf-8"))


def place(tmp_path, source, layout="lf", name=None):
    """A copy of `source` (a corpus file, or bytes) in tmp_path, in the given layout."""
    data = source if isinstance(source, bytes) else source.read_bytes()
    target = tmp_path / (name or (source.name if isinstance(source, Path) else "input.yaml"))
    target.write_bytes(LAYOUTS[layout](data))
    return target


def changed_lines(before, after):
    """The (old, new) line pairs of a diff that only replaces lines; None when lines were added or removed."""
    a, b = before.splitlines(keepends=True), after.splitlines(keepends=True)
    pairs = []
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(a=a, b=b, autojunk=False).get_opcodes():
        if tag == "equal":
            continue
        if tag != "replace" or i2 - i1 != j2 - j1:
            return None
        pairs.extend(zip(a[i1:i2], b[j1:j2]))
    return pairs


# --- set --in-place: one line changes, in every layout

IN_PLACE_EDITS = [
    # file, command line after the file, the line before, the line after
    (DEPLOYMENT, ["spec.replicas", "3"], "  replicas: 1", "  replicas: 3"),
    (DEPLOYMENT, ["spec.template.spec.containers[0].name", "tensorflow-serving-gpu"],
     "        - name: tensorflow-serving", "        - name: tensorflow-serving-gpu"),
    (DEPLOYMENT, ["spec.template.spec.containers[0].args[1]", "--string", "--", "--port=9000"],
     '            - "--port=8500"', '            - "--port=9000"'),
    (DEPLOYMENT, ["metadata.labels.app", "tf"], "    app: tf-serving", "    app: tf"),
    (WORKFLOW, ["jobs.build.runs-on", "ubuntu-22.04"], "    runs-on: ubuntu-latest", "    runs-on: ubuntu-22.04"),
    (WORKFLOW, ["jobs.build.steps[1].with.java-version", "17", "--string"],
     "        java-version: '11'", "        java-version: '17'"),
    (WORKFLOW, ["jobs.build.steps[-1].run", "./gradlew check"],
     "      run: ./gradlew build", "      run: ./gradlew check"),
    (TWO_DOCUMENTS, ["spec.replicas", "2", "--doc", "1"], "  replicas: 1", "  replicas: 2"),
    (TWO_DOCUMENTS, ["spec.type", "ClusterIP", "--doc", "0"], "  type: NodePort", "  type: ClusterIP"),
]


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("source, argv, old, new", IN_PLACE_EDITS,
                         ids=[f"{e[0].parent.name}-{e[1][0]}" for e in IN_PLACE_EDITS])
def test_set_in_place_changes_only_the_edited_line(tmp_path, layout, source, argv, old, new):
    path = place(tmp_path, source, layout)
    path.chmod(0o640)
    before = path.read_bytes()
    result = run("set", "--in-place", path, *argv)
    assert (result.status, result.out, result.err) == (0, b"", "")
    after = path.read_bytes()
    eol = "\n" if layout == "lf" else "\r\n"
    assert changed_lines(before.decode("utf-8"), after.decode("utf-8")) == [(old + eol, new + eol)]
    assert after.startswith(b"\xef\xbb\xbf") == (layout == "crlf-bom")
    assert stat.S_IMODE(path.stat().st_mode) == 0o640
    assert sorted(os.listdir(tmp_path)) == [path.name]  # no temporary file left behind
    # Without --in-place the same text goes to standard output and the file stays.
    path.write_bytes(before)
    assert invoke("set", path, *argv) == Result(0, after, "")
    assert path.read_bytes() == before


def test_in_place_through_a_symbolic_link_keeps_the_link(tmp_path):
    target = place(tmp_path, DEPLOYMENT)
    link = tmp_path / "link.yaml"
    link.symlink_to(target.name)
    assert invoke("set", "-i", link, "spec.replicas", "4").status == 0
    assert link.is_symlink()
    assert vy.safe_load(target.read_text())["spec"]["replicas"] == 4


def test_unchanged_text_is_not_written_again(tmp_path):
    path = place(tmp_path, DEPLOYMENT)
    os.utime(path, (1_000_000, 1_000_000))
    assert invoke("set", "-i", path, "kind", "Deployment").status == 0
    assert path.stat().st_mtime == 1_000_000


# --- the other edits: the data they give, and the lines they leave alone


def _containers(docs):
    return docs[0]["spec"]["template"]["spec"]["containers"]


EDITS = [
    # name, file, command line (FILE goes after the command), the same change on the loaded documents
    ("set a list", DEPLOYMENT, ["set", "{}", "spec.template.spec.containers[0].args", "[a, b]"],
     lambda d: _containers(d)[0].__setitem__("args", ["a", "b"])),
    ("set a mapping", DEPLOYMENT, ["set", "{}", "spec.strategy", "{type: Recreate}"],
     lambda d: d[0]["spec"].__setitem__("strategy", {"type": "Recreate"})),
    ("set a number as a string", DEPLOYMENT, ["set", "{}", "spec.replicas", "3", "--string"],
     lambda d: d[0]["spec"].__setitem__("replicas", "3")),
    ("set creates missing keys", DEPLOYMENT, ["set", "{}", 'metadata.annotations["app.kubernetes.io/part-of"]', "ml"],
     lambda d: d[0]["metadata"].__setitem__("annotations", {"app.kubernetes.io/part-of": "ml"})),
    ("set on every document", TWO_DOCUMENTS, ["set", "{}", "metadata.labels.tier", "web"],
     lambda d: [doc["metadata"].setdefault("labels", {}).__setitem__("tier", "web") for doc in d]),
    ("delete an entry", DEPLOYMENT, ["delete", "{}", "spec.template.spec.containers[0].args"],
     lambda d: _containers(d)[0].pop("args")),
    ("delete the last item", DEPLOYMENT, ["delete", "{}", "spec.template.spec.containers[0].ports[-1]"],
     lambda d: _containers(d)[0]["ports"].pop()),
    ("delete in one document", TWO_DOCUMENTS, ["delete", "{}", "spec.selector", "--doc", "0"],
     lambda d: d[0]["spec"].pop("selector")),
    ("append a mapping", DEPLOYMENT,
     ["append", "{}", "spec.template.spec.containers[0].ports", "{containerPort: 9000}"],
     lambda d: _containers(d)[0]["ports"].append({"containerPort": 9000})),
    ("append a string that looks like an option", DEPLOYMENT,
     ["append", "{}", "spec.template.spec.containers[0].args", "--string", "--", "--verbose"],
     lambda d: _containers(d)[0]["args"].append("--verbose")),
    ("append a step", WORKFLOW, ["append", "{}", "jobs.build.steps", "{name: Test, run: ./gradlew test}"],
     lambda d: d[0]["jobs"]["build"]["steps"].append({"name": "Test", "run": "./gradlew test"})),
    ("rename a key", DEPLOYMENT, ["rename", "{}", "metadata.labels.app", "application"],
     lambda d: [labels.__setitem__("application", labels.pop("app")) for labels in [d[0]["metadata"]["labels"]]]),
    ("rename in the last document", TWO_DOCUMENTS, ["rename", "{}", "metadata.name", "title", "--doc", "-1"],
     lambda d: d[1]["metadata"].__setitem__("title", d[1]["metadata"].pop("name"))),
    ("comment a value", DEPLOYMENT, ["comment", "{}", "spec.replicas", "scaled by the HPA"], lambda d: None),
]


@pytest.mark.parametrize("layout", ["lf", "crlf"])
@pytest.mark.parametrize("name, source, argv, change", EDITS, ids=[e[0] for e in EDITS])
def test_edits_give_the_changed_data(tmp_path, layout, name, source, argv, change):
    path = place(tmp_path, source, layout)
    before = path.read_bytes()
    expected = vy.safe_loads(before.decode("utf-8"))
    change(expected)
    result = invoke(*[str(path) if a == "{}" else a for a in argv])
    assert (result.status, result.err) == (0, "")
    assert path.read_bytes() == before
    assert vy.safe_loads(result.text) == expected
    eol = "\n" if layout == "lf" else "\r\n"
    assert all(line.endswith(eol) for line in result.text.splitlines(keepends=True))


def test_comment_goes_on_the_line_or_above_it(tmp_path):
    path = place(tmp_path, DEPLOYMENT)
    before = path.read_text()
    inline = invoke("comment", path, "spec.replicas", "scaled by the HPA").text
    assert changed_lines(before, inline) == [("  replicas: 1\n", "  replicas: 1  # scaled by the HPA\n")]
    above = invoke("comment", path, "spec.template.spec.containers[0].args[0]", "first", "--above").text
    item = '            - "--model_name=my_model"\n'
    assert above == before.replace(item, "            # first\n" + item)
    path.write_text(inline)
    assert invoke("comment", path, "spec.replicas", "--remove").text == before


def test_edits_of_several_documents_make_one_text(tmp_path):
    # Every document is edited over the text edited so far; the bytes between documents stay.
    text = "# head\r\na: 1\r\nb: x\r\n---\r\na: 2\r\n...\r\n--- # third\r\na: 3\r\n"
    path = place(tmp_path, text.encode())
    assert invoke("set", path, "a", "9").text == text.replace("a: 1", "a: 9").replace("a: 2", "a: 9").replace(
        "a: 3", "a: 9")
    assert invoke("set", path, "a", "x", "--doc", "1").text == text.replace("a: 2", "a: x")
    assert invoke("append", path, "list", "1").status == 1  # no such sequence: nothing is written
    assert path.read_bytes() == text.encode()


def test_an_empty_file_is_one_empty_document(tmp_path):
    path = place(tmp_path, b"# nothing yet\n")
    assert invoke("set", "-i", path, "name", "web").status == 0
    assert path.read_text() == "# nothing yet\nname: web\n"
    assert invoke("get", place(tmp_path, b"", name="empty.yaml"), ".").text == "null\n"


# --- get

GETS = [
    # file, command line after the file, standard output
    (DEPLOYMENT, ["spec.replicas"], "1\n"),
    (DEPLOYMENT, [".spec.template.spec.containers[0].image"], "tensorflow/serving:2.19.0\n"),
    (DEPLOYMENT, ["spec.template.spec.containers[0].args[-1]"], "--model_base_path=/models/my_model\n"),
    (DEPLOYMENT, ["spec.template.spec.containers[0].ports", "--json"],
     '[{"containerPort": 8500}, {"containerPort": 8501}]\n'),
    (DEPLOYMENT, ["metadata.labels"], "app: tf-serving\n"),
    (TWO_DOCUMENTS, ["kind"], "Service\nReplicationController\n"),
    (TWO_DOCUMENTS, ["kind", "--doc", "1"], "ReplicationController\n"),
    (TWO_DOCUMENTS, ["kind", "--doc", "-2"], "Service\n"),
    (TWO_DOCUMENTS, ["metadata", "--json"], '{"name": "nginxsvc", "labels": {"app": "nginx"}}\n{"name": "my-nginx"}\n'),
    (TWO_DOCUMENTS, ["metadata"], "name: nginxsvc\nlabels:\n  app: nginx\n---\nname: my-nginx\n"),
    (WORKFLOW, ["on.push.branches[0]"], "$default-branch\n"),
    (WORKFLOW, ["jobs.build.steps[1].with.java-version"], "11\n"),
]


@pytest.mark.parametrize("source, argv, expected", GETS, ids=[f"{g[0].parent.name}-{' '.join(g[1])}" for g in GETS])
def test_get(source, argv, expected):
    assert invoke("get", source, *argv) == Result(0, expected.encode(), "")


SCALARS = "a: true\nb: ~\nc: 1.50\nd: -.inf\ne: .nan\nf: \"two\\nlines\"\ng: |\n  block\nh: 0x1F\ni: ''\n"


@pytest.mark.parametrize("path, expected", [
    ("a", "true\n"), ("b", "null\n"), ("c", "1.5\n"), ("d", "-.inf\n"), ("e", ".nan\n"),
    ("f", "two\nlines\n"), ("g", "block\n"), ("h", "31\n"), ("i", "\n"),
])
def test_get_prints_scalars_as_plain_text(path, expected):
    assert invoke("get", "-", path, stdin=SCALARS.encode()) == Result(0, expected.encode(), "")


def test_get_collection_as_yaml_reads_back():
    out = invoke("get", DEPLOYMENT, "spec.template").text
    assert vy.safe_load(out) == vy.safe_load(DEPLOYMENT.read_text())["spec"]["template"]
    assert json.loads(invoke("get", DEPLOYMENT, ".", "--json").text) == yaml.safe_load(DEPLOYMENT.read_text())


# --- conversions


def _json_documents(text):
    decoder, values, i = json.JSONDecoder(), [], 0
    while i < len(text):
        value, i = decoder.raw_decode(text, i)
        values.append(value)
        i += len(text[i:]) - len(text[i:].lstrip())
    return values


@pytest.mark.parametrize("options, indent", [([], None), (["--indent", "2"], 2)])
@pytest.mark.parametrize("source", [DEPLOYMENT, TWO_DOCUMENTS, WORKFLOW], ids=lambda p: p.name)
def test_to_json(source, options, indent):
    text = source.read_text(encoding="utf-8")
    documents = vy.safe_loads(text)
    result = invoke("to-json", source, *options)
    assert result.status == 0
    assert result.text == "".join(json.dumps(d, ensure_ascii=False, indent=indent) + "\n" for d in documents)
    if source.parent.name == "kubernetes":  # (YAML 1.1 reads the workflow's `on` as true)
        assert _json_documents(result.text) == list(yaml.safe_load_all(text))
    assert json.loads(invoke("to-json", source, "--all").text) == documents


@pytest.mark.parametrize("source", [DEPLOYMENT, TWO_DOCUMENTS, WORKFLOW], ids=lambda p: p.name)
@pytest.mark.parametrize("options", [[], ["--all"]])
def test_from_json_reads_back_as_the_same_documents(tmp_path, source, options):
    documents = vy.safe_loads(source.read_text(encoding="utf-8"))
    as_json = invoke("to-json", source, *options).out
    result = invoke("from-json", "-", *options, stdin=as_json)
    assert result.status == 0
    assert vy.safe_loads(result.text) == documents


@pytest.mark.parametrize("json_text, documents", [
    ('{"a": [1, {"b": null}], "c": "x: y"}', [{"a": [1, {"b": None}], "c": "x: y"}]),
    ('{"a": 1}\n{"a": 2}\n', [{"a": 1}, {"a": 2}]),
    ('"text" 5 [true]', ["text", 5, [True]]),
    ('\ufeff{"bom": "yes"}', [{"bom": "yes"}]),
    ("", []),
])
def test_from_json_values(json_text, documents):
    result = invoke("from-json", "-", stdin=json_text.encode())
    assert result.status == 0
    assert vy.safe_loads(result.text) == documents


# --- validate and check

REPLICAS_AS_TEXT = "extends: core\nvalidate:\n  - {path: $.spec.replicas, type: str}\n"
NAMESPACE_REQUIRED = "extends: core\nvalidate:\n  - {path: $.metadata.namespace, required: true}\n"
KIND_IS_INT = "extends: core\nvalidate:\n  - {path: $.kind, type: int}\n"
PORTS_AS_TEXT = "extends: core\nvalidate:\n  - {path: '$.spec.ports[*].port', type: str}\n"
NOTHING_REQUIRED = "extends: core\nvalidate:\n  - {path: $.spec.replicas, type: int}\n"

SCHEMA_CASES = [
    # name, file, schema definition, findings (line:column: message)
    ("conforms", DEPLOYMENT, NOTHING_REQUIRED, []),
    ("type", DEPLOYMENT, REPLICAS_AS_TEXT, ["8:13: expected str but got Int(1)"]),
    # A missing node is put at the nearest node that is there, the mapping that lacks it.
    ("required", DEPLOYMENT, NAMESPACE_REQUIRED, ["4:3: $.metadata.namespace: required path is missing"]),
    ("every document", TWO_DOCUMENTS, KIND_IS_INT,
     ['2:7: expected int but got Str("Service")', '20:7: expected int but got Str("ReplicationController")']),
    ("both kinds, in line order", TWO_DOCUMENTS, PORTS_AS_TEXT + "  - {path: $.metadata.namespace, required: true}\n",
     ["4:3: $.metadata.namespace: required path is missing", "10:11: expected str but got Int(80)",
      "13:11: expected str but got Int(443)", "22:3: $.metadata.namespace: required path is missing"]),
    # Columns count characters: "éé" is 4 bytes.
    ("columns", b"\xc3\xa9\xc3\xa9: x\n", "extends: core\nvalidate:\n  - {type: int}\n",
     ['1:5: expected int but got Str("x")']),
    ("merged values are named by their path", b"base: &b {port: x}\nuse:\n  <<: *b\n",
     "extends: core\nvalidate:\n  - {path: $.use.port, type: int}\n",
     ['3:3: $.use.port: expected int but got Str("x")']),
]


@pytest.mark.parametrize("layout", ["lf", "crlf"])
@pytest.mark.parametrize("name, source, schema, findings", SCHEMA_CASES, ids=[c[0] for c in SCHEMA_CASES])
def test_validate_with_a_schema(tmp_path, layout, name, source, schema, findings):
    path = place(tmp_path, source, layout)
    schema_path = tmp_path / "schema.yaml"
    schema_path.write_text(schema)
    result = invoke("validate", path, "--schema", schema_path)
    assert result == Result(1 if findings else 0, "".join(f"{path}:{f}\n" for f in findings).encode(), "")


JSON_SCHEMA_CASES = [
    ("conforms", DEPLOYMENT, {"type": "object", "required": ["kind"]}, []),
    ("maximum", DEPLOYMENT, {"properties": {"spec": {"properties": {"replicas": {"maximum": 0}}}}},
     ["8:13: spec.replicas: 1 is greater than the maximum of 0"]),
    ("required, at the document", DEPLOYMENT, {"required": ["zzz"]}, ["1:1: 'zzz' is a required property"]),
    ("items, every document", TWO_DOCUMENTS,
     {"properties": {"kind": {"enum": ["Service"]}, "spec": {"properties": {"ports": {"items": {
         "properties": {"port": {"maximum": 100}}}}}}}},
     ["13:11: spec.ports[1].port: 443 is greater than the maximum of 100",
      "20:7: kind: 'ReplicationController' is not one of ['Service']"]),
    ("a key with a dot", b"labels:\n  app.kubernetes.io/name: 5\n",
     {"properties": {"labels": {"additionalProperties": {"type": "string"}}}},
     ['2:27: labels["app.kubernetes.io/name"]: 5 is not of type \'string\'']),
]


@pytest.mark.parametrize("name, source, schema, findings", JSON_SCHEMA_CASES, ids=[c[0] for c in JSON_SCHEMA_CASES])
def test_validate_with_a_json_schema(tmp_path, name, source, schema, findings):
    path = place(tmp_path, source)
    schema_path = tmp_path / "schema.json"
    schema_path.write_text(json.dumps(schema))
    result = invoke("validate", path, "--json-schema", schema_path)
    assert result == Result(1 if findings else 0, "".join(f"{path}:{f}\n" for f in findings).encode(), "")


def test_validate_reports_every_file(tmp_path):
    good, bad = place(tmp_path, DEPLOYMENT), place(tmp_path, b"a: [1\n", name="bad.yaml")
    schema_path = tmp_path / "schema.yaml"
    schema_path.write_text(REPLICAS_AS_TEXT)
    result = run("validate", good, bad, tmp_path / "missing.yaml", "--schema", schema_path)
    assert result.status == 1
    assert result.text == (f"{good}:8:13: expected str but got Int(1)\n"
                           f"{bad}:2:1: YAML parse error: unexpected EOF while parsing a flow sequence\n")
    assert result.err == f"velmo-yaml: {tmp_path / 'missing.yaml'}: No such file or directory\n"


@pytest.mark.parametrize("option, schema, message", [
    ("--schema", "validate: {}\n", "{schema}:1:1: Schema parse error: YAML parse error: 'validate' must be a sequence"),
    ("--json-schema", '{"type": 5}', "velmo-yaml: {schema}: not a valid JSON Schema: "),
    ("--json-schema", '{"type": ', "{schema}:1:10: Expecting value"),
])
def test_a_bad_schema_is_a_data_error(tmp_path, option, schema, message):
    schema_path = tmp_path / "schema.txt"
    schema_path.write_text(schema)
    result = invoke("validate", DEPLOYMENT, option, schema_path)
    assert (result.status, result.out) == (1, b"")
    assert result.err.startswith(message.format(schema=schema_path))


CHECKS = [
    # file content, finding (line:column: message) or None
    (b"a: 1\nb: [x, y]\n", None),
    (b"a: 1\n---\nb: 2\n", None),
    (b"", None),
    (b"a: [1\n", "2:1: YAML parse error: unexpected EOF while parsing a flow sequence"),
    (b"a: 1\na: 2\n", "2:1: duplicate key: a"),
    (b"a: 1\n---\nb: 1\nb: 2\n", "4:1: duplicate key: b"),
    (b"a:\n\t- b\n", "2:1: YAML parse error: tab cannot be used as indentation"),
    (b"a: b: c\n", "1:5: YAML parse error: mapping values are not allowed in this context"),
    (b"a: !!int x\n", "1:10: YAML parse error: 'x' is not a valid !!int value"),
    (b"x: 1\na: \xff\n", "2:4: invalid UTF-8 (byte 0xff)"),
    (b"\xef\xbb\xbfa: \xff\n", "1:4: invalid UTF-8 (byte 0xff)"),
    (b"\xc3\xa9\xc3\xa9: b: c\n", "1:6: YAML parse error: mapping values are not allowed in this context"),
]


@pytest.mark.parametrize("content, finding", CHECKS, ids=[repr(c[0])[2:-1] or "empty" for c in CHECKS])
def test_check(tmp_path, content, finding):
    path = place(tmp_path, content)
    expected = f"{path}:{finding}\n" if finding else ""
    assert invoke("check", path) == Result(1 if finding else 0, expected.encode(), "")


def _pyyaml_duplicate_keys(path):
    """The first repeated key of a mapping in the file, as PyYAML's nodes show it (`line:column: key`)."""
    class Loader(yaml.SafeLoader):
        def construct_mapping(self, node, deep=False):
            seen = set()
            for key, _ in node.value:
                if isinstance(key, yaml.ScalarNode):
                    if key.value in seen:
                        raise ValueError(f"{key.start_mark.line + 1}:{key.start_mark.column + 1}: {key.value}")
                    seen.add(key.value)
            return super().construct_mapping(node, deep)

    try:
        list(yaml.load_all(path.read_text(encoding="utf-8"), Loader=Loader))
    except ValueError as e:
        return str(e)
    return None


def test_check_over_the_corpus_finds_exactly_the_repeated_keys():
    files = sorted(p for p in CORPUS.rglob("*") if p.suffix in (".yaml", ".yml"))
    assert len(files) > 700
    expected = {}
    for path in files:
        found = _pyyaml_duplicate_keys(path)
        if found is not None:
            line_column, _, key = found.rpartition(": ")
            expected[str(path)] = f"{path}:{line_column}: duplicate key: {key}"
    assert 0 < len(expected) < 20  # a few real files repeat a key, which YAML does not allow
    result = run("check", *files)
    assert (result.status, result.err) == (1, "")
    assert sorted(result.text.splitlines()) == sorted(expected.values())


def test_check_reports_every_bad_file(tmp_path):
    bad = [place(tmp_path, content, name=f"bad{i}.yaml") for i, content in enumerate([b"a: [", b"a: 1\na: 2\n"])]
    good = place(tmp_path, DEPLOYMENT)
    result = run("check", bad[0], good, bad[1])
    assert result.status == 1 and result.err == ""
    assert [line.split(":")[0] for line in result.text.splitlines()] == [str(bad[0]), str(bad[1])]


# --- standard input and output


@pytest.mark.parametrize("argv, expected", [
    (["get", "-", "spec.replicas"], b"1\n"),
    (["check", "-"], b""),
    (["to-json", "-", "--all"], None),
])
def test_standard_input(argv, expected):
    result = run(*argv, stdin=DEPLOYMENT.read_bytes())
    assert result.status == 0
    if expected is None:
        assert json.loads(result.out) == vy.safe_loads(DEPLOYMENT.read_text())
    else:
        assert result.out == expected


@pytest.mark.parametrize("layout", LAYOUTS)
def test_set_from_standard_input_to_standard_output(layout):
    data = LAYOUTS[layout](DEPLOYMENT.read_bytes())
    result = run("set", "-", "spec.replicas", "5", stdin=data)
    assert result.status == 0
    assert result.out == data.replace(b"  replicas: 1", b"  replicas: 5")


def test_errors_in_standard_input_are_named_so():
    assert run("check", "-", stdin=b"a: [1\n") == Result(
        1, b"<stdin>:2:1: YAML parse error: unexpected EOF while parsing a flow sequence\n", "")


# --- exit statuses and messages

USAGE_ERRORS = [
    ([], "the following arguments are required: COMMAND"),
    (["frobnicate"], "invalid choice: 'frobnicate'"),
    (["get", "{}"], "the following arguments are required: PATH"),
    (["get", "{}", "a..b"], "argument PATH: invalid path 'a..b': empty key between dots at column 3"),
    (["get", "{}", "kind", "--doc", "x"], "argument --doc: invalid int value: 'x'"),
    (["set", "--in-place", "-", "a", "1"], "--in-place needs a file, not standard input"),
    (["set", "{}", "a", "[1"], "VALUE is not YAML (use --string for plain text)"),
    (["delete", "{}", "."], "the root cannot be deleted"),
    (["rename", "{}", "spec.template.spec.containers[0]", "x"], "PATH must end with a mapping key"),
    (["comment", "{}", "kind"], "give either TEXT or --remove"),
    (["comment", "{}", "kind", "text", "--remove"], "give either TEXT or --remove"),
    (["validate", "{}"], "one of the arguments --schema --json-schema is required"),
    (["validate", "{}", "--schema", "a", "--json-schema", "b"], "not allowed with argument"),
    (["to-json", "{}", "--indent", "x"], "argument --indent: invalid int value: 'x'"),
    (["check"], "the following arguments are required: FILE"),
    # Arguments that are not UTF-8 (the shell passed bytes; Python holds them as lone surrogates).
    (["set", "{}", "kind", "\udcff", "--string"], "argument VALUE: not valid UTF-8"),
    (["get", "{}", "a.\udcff"], "argument PATH: not valid UTF-8"),
    (["rename", "{}", "kind", "\udcff"], "argument NEWKEY: not valid UTF-8"),
]


@pytest.mark.parametrize("argv, message", USAGE_ERRORS, ids=[" ".join(u[0]) or "nothing" for u in USAGE_ERRORS])
def test_usage_errors_exit_2(tmp_path, argv, message):
    path = place(tmp_path, DEPLOYMENT)
    result = invoke(*[str(path) if a == "{}" else a for a in argv])
    assert (result.status, result.out) == (2, b"")
    assert result.err.startswith("usage: velmo-yaml")
    assert message in result.err
    assert path.read_bytes() == DEPLOYMENT.read_bytes()


DATA_ERRORS = [
    (["get", "{dir}/missing.yaml", "a"], "velmo-yaml: {dir}/missing.yaml: No such file or directory"),
    (["set", "-i", "{dir}/missing.yaml", "a", "1"], "velmo-yaml: {dir}/missing.yaml: No such file or directory"),
    (["get", "{file}", "spec.replicaz"], "velmo-yaml: {file}: spec.replicaz: "),
    (["get", "{two}", "spec.replicas"], "velmo-yaml: {two}: document 0: spec.replicas: "),
    (["get", "{file}", "kind", "--doc", "1"],
     "velmo-yaml: {file}: no document 1 (the stream has 1 document, counted from 0)"),
    (["delete", "-i", "{file}", "spec.template.spec.containers[5]"],
     "velmo-yaml: {file}: spec.template.spec.containers[5]: "),
    (["append", "-i", "{file}", "spec.replicas", "1"], "velmo-yaml: {file}: spec.replicas: "),
    (["rename", "-i", "{file}", "spec.nothing", "x"], "velmo-yaml: {file}: spec.nothing: "),
    (["comment", "-i", "{file}", "spec.nothing", "x"], "velmo-yaml: {file}: spec.nothing: "),
    (["set", "-i", "{bad}", "a", "1"], "{bad}:2:1: YAML parse error: unexpected EOF while parsing a flow sequence"),
    (["to-json", "{bad}"], "{bad}:2:1: YAML parse error: unexpected EOF while parsing a flow sequence"),
    (["from-json", "{file}"], "{file}:1:1: Expecting value"),
    (["from-json", "-", "--all"], "velmo-yaml: <stdin>: --all needs one JSON array"),
    (["from-json", "{lone}"], "velmo-yaml: {lone}: "),
]


@pytest.mark.parametrize("argv, message", DATA_ERRORS, ids=[" ".join(d[0]) for d in DATA_ERRORS])
def test_data_errors_exit_1_with_a_message_and_change_nothing(tmp_path, argv, message):
    names = {"dir": tmp_path, "file": place(tmp_path, DEPLOYMENT), "two": place(tmp_path, TWO_DOCUMENTS),
             "bad": place(tmp_path, b"a: [1\n", name="bad.yaml"),
             "lone": place(tmp_path, b'{"key": "\\ud800"}', name="lone.json")}
    before = {p: p.read_bytes() for p in tmp_path.iterdir()}
    result = run(*[a.format(**names) for a in argv], stdin=b'{"a": 1}')
    assert (result.status, result.out) == (1, b"")
    assert result.err.startswith(message.format(**names))
    assert result.err.count("\n") == 1 and "Traceback" not in result.err
    assert {p: p.read_bytes() for p in tmp_path.iterdir()} == before


@pytest.mark.parametrize("command", ["get", "set", "delete", "append", "rename", "comment", "to-json", "from-json",
                                     "validate", "check"])
def test_every_command_has_help(command):
    result = invoke(command, "--help")
    assert (result.status, result.err) == (0, "")
    assert result.text.startswith(f"usage: velmo-yaml {command} ")


def test_help_and_module_entry_point():
    result = run("--help")
    assert result.status == 0
    assert all(f"    {c} " in result.text for c in ["get", "set", "to-json", "validate", "check"])


def test_console_script_is_the_main_function():
    tomllib = pytest.importorskip("tomllib")
    project = tomllib.loads((ROOT / "pyproject.toml").read_text())
    module, _, function = project["project"]["scripts"]["velmo-yaml"].partition(":")
    assert (module, function) == ("velmo_yaml.cli", "main")
    assert getattr(__import__(module, fromlist=[function]), function) is cli.main


def test_pre_commit_hooks_run_the_commands(tmp_path):
    hooks = {h["id"]: h for h in yaml.safe_load((ROOT / ".pre-commit-hooks.yaml").read_text())}
    assert sorted(hooks) == ["velmo-yaml-check", "velmo-yaml-validate"]
    assert all(h["types"] == ["yaml"] and h["language"] == "python" for h in hooks.values())
    good, bad = place(tmp_path, DEPLOYMENT), place(tmp_path, b"a: [", name="bad.yaml")
    schema_path = tmp_path / "schema.yaml"
    schema_path.write_text(REPLICAS_AS_TEXT)
    # pre-commit runs the entry, then the hook's args, then the file names.
    runs = [("velmo-yaml-check", [], [good], 0), ("velmo-yaml-check", [], [good, bad], 1),
            ("velmo-yaml-validate", ["--schema", schema_path], [good], 1)]
    for hook, args, files, status in runs:
        program, *entry = hooks[hook]["entry"].split()
        assert program == "velmo-yaml"
        assert invoke(*entry, *args, *files).status == status, hook


@pytest.mark.parametrize("argv", [["to-json", "-"], ["to-json", "-", "--indent", "1"], ["get", "-", ".", "--json"]])
def test_the_deepest_documents_the_parser_takes_convert(argv):
    # 1000 levels: the parser's limit, deeper than Python's default recursion allows json to write.
    limit = sys.getrecursionlimit()
    result = invoke(*argv, stdin=b"[" * 1000 + b"]" * 1000)
    assert (result.status, result.err) == (0, "")
    assert re.sub(rb"\s", b"", result.out) == b"[" * 1000 + b"]" * 1000
    assert sys.getrecursionlimit() == limit
