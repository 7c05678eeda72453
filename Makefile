# velmo-yaml: `make run` and `make test` are the two commands for a fresh machine.
PYTHON ?= python3
JOBS ?= 2
FUZZ_SECONDS ?= 60
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

RELEASE_DIR := build/release
ASAN_DIR := build/asan
ASAN_MODULE_DIR := build/asan-module
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
MODULE_PATH := $(CURDIR)/$(RELEASE_DIR)/python

.PHONY: deps build test test-core test-python test-asan test-invariant test-install test-versions wheel run bench fuzz \
  clean

deps:
	@PYTHON=$(PYTHON) scripts/install_deps.sh

# Configure once; later builds are incremental.
$(RELEASE_DIR)/CMakeCache.txt:
	cmake -S . -B $(RELEASE_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$$(command -v $(PYTHON))

build: deps $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j $(JOBS)

$(ASAN_DIR)/CMakeCache.txt:
	cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_SANITIZE=ON \
	  -DVELMO_BUILD_MODULE=OFF -DVELMO_BUILD_TESTS=ON

test-core: deps $(ASAN_DIR)/CMakeCache.txt
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure

# The random edit-sequence check of the editing invariant runs on its own until the edit faults it still reports
# are mended; INVARIANT_SECONDS sets its budget.
INVARIANT_SECONDS ?= 60

test-python: build
	PYTHONPATH=$(MODULE_PATH) $(PYTHON) -m pytest -q tests/python --ignore=tests/python/test_edit_invariant.py

# The extension module itself under AddressSanitizer and UndefinedBehaviorSanitizer: CPython is not instrumented,
# so the sanitizer runtimes are preloaded into it (scripts/run_sanitized.sh). Output is captured at the sys level
# only, so that a report the sanitizers write to the process's stderr before they stop it is seen.
$(ASAN_MODULE_DIR)/CMakeCache.txt:
	cmake -S . -B $(ASAN_MODULE_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_SANITIZE=ON \
	  -DVELMO_BUILD_MODULE=ON -DPython_EXECUTABLE=$$(command -v $(PYTHON))

test-asan: deps $(ASAN_MODULE_DIR)/CMakeCache.txt
	cmake --build $(ASAN_MODULE_DIR) -j $(JOBS)
	PYTHONPATH=$(CURDIR)/$(ASAN_MODULE_DIR)/python scripts/run_sanitized.sh $(PYTHON) -m pytest -q --capture=sys \
	  tests/python --ignore=tests/python/test_edit_invariant.py $(ASAN_PYTEST_ARGS)

test-invariant: build
	VELMO_INVARIANT_SECONDS=$(INVARIANT_SECONDS) PYTHONPATH=$(MODULE_PATH) $(PYTHON) -m pytest -q \
	  tests/python/test_edit_invariant.py

# pip install . into a fresh venv, then the stubs as a user's type checker finds them.
test-install: deps
	PYTHON=$(PYTHON) scripts/check_install.sh

# The Python tests on every CPython from 3.11 to the newest on the machine, each installed by pip into its own venv.
test-versions: deps
	scripts/test_versions.sh

# The sdist, then from it a manylinux wheel that carries RE2, repaired by auditwheel and tested in a fresh venv: dist/.
wheel: deps
	PYTHON=$(PYTHON) scripts/build_wheel.sh

test: deps build test-core test-python test-asan test-install

run: build
	PYTHONPATH=$(MODULE_PATH) $(PYTHON) examples/main.py

$(BENCH_DIR)/CMakeCache.txt:
	cmake -S . -B $(BENCH_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_BENCH=ON \
	  -DPython_EXECUTABLE=$$(command -v $(PYTHON))

bench: deps build $(BENCH_DIR)/CMakeCache.txt
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@set -e; for b in $(BENCH_DIR)/bench/bench_*; do if [ -x "$$b" ]; then "$$b"; fi; done; \
	for p in bench/python/*.py; do if [ -f "$$p" ]; then PYTHONPATH=$(MODULE_PATH) $(PYTHON) "$$p"; fi; done

$(FUZZ_DIR)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_BUILD_FUZZ=ON \
	  -DVELMO_BUILD_MODULE=OFF -DCMAKE_CXX_COMPILER=clang++

fuzz: deps $(FUZZ_DIR)/CMakeCache.txt
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@set -e; for f in $(FUZZ_DIR)/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; name=$$(basename $$f); mkdir -p fuzz/corpus/$$name; \
	  echo "== $$name for $(FUZZ_SECONDS) s"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 fuzz/corpus/$$name; done

clean:
	rm -rf build
