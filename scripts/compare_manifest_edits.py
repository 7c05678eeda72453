"""The ten most common edits of a Kubernetes Deployment, written with velmo_yaml's editing layer, ruamel.yaml's
round-trip mode and PyYAML, over every Deployment of ../shared/real-world-yaml/kubernetes: the lines each edit
changes in the file (added plus removed) and the lines of code each library takes for it.

Run: PYTHONPATH=build/release/python python3 scripts/compare_manifest_edits.py
"""

import difflib
import io
import statistics
import sys
from pathlib import Path

import yaml
from ruamel.yaml import YAML

import velmo_yaml

ROOT = Path(__file__).resolve().parents[2] / "shared" / "real-world-yaml" / "kubernetes"


def container(d):
    return d["spec"]["template"]["spec"]["containers"][0]


# Each edit is one function of the loaded data, the same code for the three libraries: what differs is how the
# file is read and written (below).
EDITS = {
    "scale replicas": lambda d: d["spec"].__setitem__("replicas", 3),
    "change the image": lambda d: container(d).__setitem__("image", "example/app:2.0"),
    "add a label": lambda d: d["metadata"].setdefault("labels", {}).__setitem__("tier", "backend"),
    "set the namespace": lambda d: d["metadata"].__setitem__("namespace", "prod"),
    "add an env var": lambda d: container(d).setdefault("env", []).append({"name": "LOG_LEVEL", "value": "debug"}),
    "add a port": lambda d: container(d).setdefault("ports", []).append({"containerPort": 9090}),
    "set resource limits": lambda d: container(d).__setitem__(
        "resources", {"limits": {"cpu": "500m", "memory": "128Mi"}}),
    "set imagePullPolicy": lambda d: container(d).__setitem__("imagePullPolicy", "Always"),
    "rename the container": lambda d: container(d).__setitem__("name", "app"),
    "delete an arg list": lambda d: container(d).pop("args"),
}

# The code a user writes around the edit, per library, as lines.
AROUND = {
    "velmo_yaml": ["doc = velmo_yaml.parse_file(path)", "<edit of doc>", "doc.save()"],
    "ruamel.yaml": ["rt = YAML()", "data = rt.load(open(path))", "<edit of data>",
                    "with open(path, 'w') as f:", "    rt.dump(data, f)"],
    "PyYAML": ["data = yaml.safe_load(open(path))", "<edit of data>",
               "yaml.safe_dump(data, open(path, 'w'), sort_keys=False)"],
}


def with_velmo(text, edit):
    doc = velmo_yaml.parse(text)
    edit(doc)
    return doc.source()


def with_ruamel(text, edit):
    rt = YAML()
    data = rt.load(text)
    edit(data)
    out = io.StringIO()
    rt.dump(data, out)
    return out.getvalue()


def with_pyyaml(text, edit):
    data = yaml.safe_load(text)
    edit(data)
    return yaml.safe_dump(data, sort_keys=False)


LIBRARIES = {"velmo_yaml": with_velmo, "ruamel.yaml": with_ruamel, "PyYAML": with_pyyaml}


def changed_lines(old, new):
    diff = difflib.ndiff(old.splitlines(), new.splitlines())
    return sum(1 for line in diff if line[:1] in "+-")


def applies(text, edit):
    try:
        edit(yaml.safe_load(text))
        return True
    except (KeyError, IndexError, TypeError, AttributeError):
        return False


def main():
    files = []
    for path in sorted(ROOT.glob("*.yaml")):
        text = path.read_text(encoding="utf-8")
        try:
            data = yaml.safe_load(text)
            velmo_yaml.parse(text)
        except (yaml.YAMLError, ValueError):  # not one document, or a key written twice
            continue
        if isinstance(data, dict) and data.get("kind") == "Deployment":
            files.append(text)
    print(f"{len(files)} single-document Deployments of {ROOT}")
    print("lines of code (reading, the edit, writing): "
          + ", ".join(f"{lib} {len(lines)}" for lib, lines in AROUND.items()))
    header = f"{'edit':24}{'files':>6}" + "".join(f"{lib:>14}" for lib in LIBRARIES) + f"{'least':>8}"
    print("\nlines of the file changed (median over the files; 'least' is the smallest any library gave)")
    print(header)
    totals = {lib: [] for lib in LIBRARIES}
    for name, edit in EDITS.items():
        usable = [t for t in files if applies(t, edit)]
        counts = {lib: [] for lib in LIBRARIES}
        least = []
        for text in usable:
            got = {lib: changed_lines(text, fn(text, edit)) for lib, fn in LIBRARIES.items()}
            for lib, n in got.items():
                counts[lib].append(n)
            least.append(min(got.values()))
        row = f"{name:24}{len(usable):>6}"
        for lib in LIBRARIES:
            row += f"{statistics.median(counts[lib]) if counts[lib] else '-':>14}"
            totals[lib] += counts[lib]
        row += f"{statistics.median(least) if least else '-':>8}"
        print(row)
    print(f"{'all edits (mean)':30}" + "".join(
        f"{statistics.mean(v) if v else 0:>14.1f}" for v in totals.values()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
