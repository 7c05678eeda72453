#!/usr/bin/env bash
# Builds the package and runs the Python tests on every CPython from 3.11 to the newest one on the machine, each in
# a virtual environment of its own (build/versions/3.N) with its own build folder (build/cp3N-cp3N-linux_x86_64),
# the package installed by pip as a user installs it. PYTHONS="python3.12 /opt/py/bin/python3" names them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
oldest_minor=11

# Candidates: pyenv's interpreters (newest patch release first), then python3.N and python3 on PATH.
candidates=()
if [ -n "${PYTHONS:-}" ]; then
  read -r -a candidates <<< "$PYTHONS"
else
  pyenv_root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
  if [ -d "$pyenv_root/versions" ]; then
    while IFS= read -r v; do
      [ -x "$pyenv_root/versions/$v/bin/python3" ] && candidates+=("$pyenv_root/versions/$v/bin/python3")
    done < <(ls "$pyenv_root/versions" | grep -E '^3\.[0-9]+\.[0-9]+$' | sort -V -r)
  fi
  for n in $(seq 30 -1 "$oldest_minor"); do
    command -v "python3.$n" >/dev/null 2>&1 && candidates+=("$(command -v "python3.$n")")
  done
  command -v python3 >/dev/null 2>&1 && candidates+=("$(command -v python3)")
fi

# One interpreter per minor version: the first candidate of each that is CPython 3.11 or later and can make a venv.
declare -A chosen=()
for py in "${candidates[@]}"; do
  minor=$("$py" -c 'import sys; print(sys.version_info[1] if sys.implementation.name == "cpython" and sys.version_info[0] == 3 else -1)' 2>/dev/null) || continue
  if [ "$minor" -ge "$oldest_minor" ] && [ -z "${chosen[$minor]:-}" ] && "$py" -c 'import venv, ensurepip' 2>/dev/null; then
    chosen[$minor]=$py
  fi
done
if ((${#chosen[@]} == 0)); then
  echo "test-versions: no CPython 3.$oldest_minor or later with venv found (pyenv or python3.N on PATH)" >&2
  exit 1
fi

results=()
status=0
for minor in $(printf '%s\n' "${!chosen[@]}" | sort -n); do
  py=${chosen[$minor]}
  version=$("$py" -c 'import platform; print(platform.python_version())')
  echo "== CPython $version ($py)"
  venv=build/versions/3.$minor
  rm -rf "$venv"
  "$py" -m venv "$venv"
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --upgrade pip
  start=$SECONDS
  if "$venv/bin/python" -m pip install -q --disable-pip-version-check ".[test]" &&
     (unset PYTHONPATH
      "$venv/bin/python" -c 'import sys, velmo_yaml; assert "site-packages" in velmo_yaml.__file__, velmo_yaml.__file__'
      "$venv/bin/python" -m pytest -q -p no:cacheprovider tests/python --ignore=tests/python/test_edit_invariant.py); then
    results+=("CPython $version: passed ($((SECONDS - start)) s)")
  else
    results+=("CPython $version: FAILED")
    status=1
  fi
done
printf '%s\n' "== test-versions" "${results[@]}"
exit $status
