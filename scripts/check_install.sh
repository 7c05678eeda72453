#!/usr/bin/env bash
# Installs the package with pip into a fresh venv, as a user would, and checks what the install gives: the
# package imports from site-packages, mypy --strict finds its stubs with no MYPYPATH, and stubtest finds them true.
set -euo pipefail
cd "$(dirname "$0")/.."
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
"$OLDPWD/$venv/bin/python" -c 'import velmo_yaml, sys; assert "site-packages" in velmo_yaml.__file__, velmo_yaml.__file__'
"$OLDPWD/$venv/bin/python" -m mypy --strict --no-error-summary typing_example.py
"$OLDPWD/$venv/bin/python" -m mypy.stubtest velmo_yaml --allowlist "$OLDPWD/stubtest_allowlist.txt"
"$OLDPWD/$venv/bin/python" typing_example.py > /dev/null
echo "install check: ok"
