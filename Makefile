# Root commands. `make test` is what CI runs.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: all deps native sanitize win32 plugin test bench demo fuzz clean

all: native win32

deps:
	@bash scripts/install-deps

native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)

win32: deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)

# The plug-in alone: build/win32/Quorvandine.krm
plugin: deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS) --target Quorvandine

test: native sanitize win32
	ctest --preset native -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)
	ctest --preset win32

clean:
	rm -rf build out
