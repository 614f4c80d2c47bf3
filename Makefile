# Root commands. `make test` is what CI runs.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: all deps native sanitize tsan win32 plugin test bench demo fuzz install clean web serve-web

all: native win32

deps:
	@bash scripts/install-deps

native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)

# The threaded tests alone, under ThreadSanitizer.
tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)

win32: deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)

# The plug-in alone: build/win32/Quorvandine.krm
plugin: deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS) --target Quorvandine

# The frei0r plug-in into $(PREFIX)/lib/frei0r-1/, the MLT module into MLT's
# module folder under $(PREFIX), their metadata and Kdenlive descriptions
# into $(PREFIX)/share (sudo for a system prefix): make install PREFIX=/usr
PREFIX ?= /usr/local
install: native
	cmake --install build/native --prefix $(PREFIX)

# Every test: native, the same under ASan+UBSan, the threaded ones under
# TSan, and the real DLLs under Wine.
test: native sanitize tsan win32 web
	ctest --preset native -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)
	ctest --preset tsan -j $(JOBS)
	ctest --preset win32

# Benchmarks, native and under Wine; rewrites the measured part of docs/PERFORMANCE.md.
bench: native win32 web
	bash scripts/bench.sh

# The browser page into build/web/: the core as WebAssembly (emscripten),
# the page and its muxer. make serve-web serves it on 127.0.0.1.
WEB_PORT ?= 8000
web: deps
	bash web/build.sh build/web $(JOBS)

serve-web: web
	python3 -m http.server --bind 127.0.0.1 --directory build/web $(WEB_PORT)

# Renders the built-in clips into out/.
demo: native win32
	bash scripts/demo.sh

# Runs the fuzzer: make fuzz FUZZ_SECONDS=600
FUZZ_SECONDS ?= 60
fuzz: deps
	bash scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build out

# The planted faults of tests/faults/, each in a scratch worktree of HEAD
# (build/faults/tree) with its builds and named tests; names every survivor.
# Not part of `make test`. Some only: make faults FAULTS="plan-* mlt-colour-swapped"
.PHONY: faults
faults: deps
	python3 scripts/faults.py -j $(JOBS) $(FAULTS)
