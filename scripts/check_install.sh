#!/usr/bin/env bash
# Installs the package with pip into a fresh venv, as a user would, and checks what the install gives: the
# package imports from site-packages, mypy --strict finds its stubs with no MYPYPATH, and stubtest finds them true.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
python=${PYTHON:-python3}
venv=build/install-venv
rm -rf "$venv"
"$python" -m venv "$venv"
# jsonschema: what YamlDocument.validate calls, which the example uses.
"$venv/bin/pip" install -q --disable-pip-version-check . mypy jsonschema
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/python/typing_example.py "$work/"
cd "$work"
unset PYTHONPATH MYPYPATH
"$root/$venv/bin/python" -c 'import velmo_yaml, sys; assert "site-packages" in velmo_yaml.__file__, velmo_yaml.__file__'
"$root/$venv/bin/python" -m mypy --strict --no-error-summary typing_example.py
"$root/$venv/bin/python" -m mypy.stubtest velmo_yaml --allowlist "$root/stubtest_allowlist.txt"
"$root/$venv/bin/python" typing_example.py > /dev/null
# The console script the install puts on the venv's PATH, editing a file in place.
printf 'spec:\n  replicas: 1  # scaled\n' > deploy.yaml
"$root/$venv/bin/velmo-yaml" set --in-place deploy.yaml spec.replicas 3
test "$(cat deploy.yaml)" = "$(printf 'spec:\n  replicas: 3  # scaled')"
test "$("$root/$venv/bin/velmo-yaml" get deploy.yaml spec.replicas)" = 3
echo "install check: ok"
