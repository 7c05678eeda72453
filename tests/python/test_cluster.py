"""The module on a Dask cluster of worker processes: documents, errors and registrations travel to the workers and
back, and the folder scan of examples/cluster_scan.py gives on the cluster what it gives in one process."""

import importlib.util
import json
import os
import subprocess
import sys
from pathlib import Path

import cloudpickle
import pytest
from distributed import Client, LocalCluster

import velmo_yaml as vy

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "cluster_scan.py"
REAL_WORLD = ROOT.parent / "shared" / "real-world-yaml"

# The workers cannot import this file (nor the example), so what they run from it travels by value.
cloudpickle.register_pickle_by_value(sys.modules[__name__])


def load_example():
    spec = importlib.util.spec_from_file_location("cluster_scan", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    sys.modules["cluster_scan"] = module
    spec.loader.exec_module(module)
    cloudpickle.register_pickle_by_value(module)
    return module


def worker_env():
    """What the workers need to import the module as built: this process's path."""
    return {"PYTHONPATH": os.pathsep.join(p for p in sys.path if p)}


@pytest.fixture(scope="module")
def client():
    old = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = worker_env()["PYTHONPATH"]
    try:
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as c:
            yield c
    finally:
        if old is None:
            del os.environ["PYTHONPATH"]
        else:
            os.environ["PYTHONPATH"] = old


def edit_there(doc):
    """Runs on a worker: edits the document it received and sends it back, with where it ran."""
    doc.set(["spec", "replicas"], 5)
    doc.set_comment(["spec", "replicas"], "set on a worker")
    return doc, os.getpid()


def with_pending_edit():
    doc = vy.parse("spec:\n  replicas: 1\n")
    doc.set(["spec", "name"], "x")
    return doc


DOCUMENTS = {
    "plain": lambda: vy.parse("# app\nspec:\n  replicas: 1  # one\n  image: app:1.0\n"),
    "edited": with_pending_edit,
    "yaml1.1 without merges": lambda: vy.parse(
        "base: &b {on: yes}\nspec:\n  <<: *b\n  replicas: 1\n", resolve_merges=False, schema="yaml1.1"),
    "of a stream": lambda: vy.parse_all_docs("kind: A\n---\nspec:\n  replicas: 1\n")[1],
}


@pytest.mark.parametrize("make", DOCUMENTS.values(), ids=DOCUMENTS.keys())
def test_a_document_edited_on_a_worker_comes_back_as_edited_here(client, make):
    doc = make()
    remote, pid = client.submit(edit_there, doc, pure=False).result()
    assert pid != os.getpid()
    local, _ = edit_there(make())
    assert remote.source() == local.source()
    assert remote._state() == local._state()
    assert remote.to_dict() == local.to_dict()


FAILURES = [
    (vy.safe_load, "a: [1,\n"),
    (vy.safe_load, "k: 1\nk: 2\n"),
    (vy.parse_all_docs, "a: 1\n---\nb: [\n"),
    (vy.validate_against_schema, "n: x\n", "validate:\n  - {path: $.n, type: int}\n"),
    (vy.parse_file, "/nonexistent/file.yaml"),
]


@pytest.mark.parametrize("call", FAILURES, ids=lambda call: f"{call[0].__name__}:{call[1][:12]!r}")
def test_an_error_on_a_worker_arrives_with_its_class_message_and_place(client, call):
    function, *args = call
    with pytest.raises(Exception) as here:
        function(*args)
    with pytest.raises(Exception) as there:
        client.submit(function, *args, pure=False).result()
    # A file error is of the module's own subclass of the OSError Python picks, and travels as that OSError.
    expected = type(here.value).__base__ if isinstance(here.value, OSError) else type(here.value)
    assert type(there.value) is expected
    assert there.value.args == here.value.args
    for name in ("line", "column", "offset", "document", "errno", "filename"):
        assert getattr(there.value, name, None) == getattr(here.value, name, None)


def registries_there():
    return "scan" in vy.list_schemas(), vy.get_plugin("!scan-stamp") is not None


def test_a_worker_plugin_brings_the_registrations_to_every_worker(client):
    example = load_example()
    assert set(client.run(registries_there).values()) == {(False, False)}
    client.register_plugin(example.REGISTRATIONS)
    assert set(client.run(registries_there).values()) == {(True, True)}
    # A worker that joins later registers them too, before its first task.
    client.cluster.scale(3)
    client.wait_for_workers(3)
    assert set(client.run(registries_there).values()) == {(True, True)}
    client.cluster.scale(2)
    # A document of the custom schema, with the tag and the type, read and written there.
    text = "volume:\n  defaultMode: 0644\nx-scanned: !scan-stamp 00AB\n"
    stamp, mode = client.submit(read_stamp, text, pure=False).result()
    assert (stamp.digest, mode) == ("00ab", "0644")


def read_stamp(text):
    doc = vy.parse(text, schema="scan")
    return doc["x-scanned"], doc["volume"]["defaultMode"]


def run_example(*args):
    env = dict(os.environ, **worker_env())
    result = subprocess.run([sys.executable, str(EXAMPLE), *map(str, args)], env=env, capture_output=True,
                            text=True, timeout=600)
    assert result.returncode == 0, result.stderr
    return result


def files_under(folder):
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def test_the_folder_scan_gives_on_the_cluster_what_it_gives_here(tmp_path):
    cluster_out, serial_out = tmp_path / "cluster", tmp_path / "serial"
    run_example(REAL_WORLD, cluster_out, "--workers", 2)
    run_example(REAL_WORLD, serial_out, "--serial")
    on_cluster, here = files_under(cluster_out), files_under(serial_out)
    assert on_cluster == here
    report = json.loads(here.pop("report.json"))
    inputs = {str(p.relative_to(REAL_WORLD)) for p in REAL_WORLD.rglob("*") if p.suffix in (".yaml", ".yml")}
    assert {r["file"] for r in report} == inputs and set(here) == inputs - {
        r["file"] for r in report if "error" in r}
    stamped = validated = 0
    for entry in report:
        if "error" in entry:
            continue
        original = vy.parse_all_docs((REAL_WORLD / entry["file"]).read_text(encoding="utf-8"))
        result = vy.parse_all_docs(here[entry["file"]].decode("utf-8"))
        assert len(result) == len(original) == len(entry["documents"])
        for before, after, found in zip(original, result, entry["documents"]):
            values = after.to_dict()
            if "stamp" in found:
                stamped += 1
                # Without the custom type here, the stamp loads as its text: the digest, written in capitals.
                assert values.pop("x-scanned") == found["stamp"].upper()
            assert values == before.to_dict()
            validated += not found["findings"]
    # Most of the corpus is stamped; some documents pass the schema's rules and some do not.
    assert stamped > len(inputs) // 2
    assert 0 < validated < stamped
