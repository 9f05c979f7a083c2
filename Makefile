# The two commands for a fresh machine: `make run` and `make test`.
PRESET ?= release
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc)

.PHONY: all setup configure build run test test-debug bench data clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# Until the desktop window exists this lists the built-in scenarios.
run: build
	@$(BUILD)/app/velka scenarios

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The same suites under AddressSanitizer and UndefinedBehaviorSanitizer.
test-debug:
	@$(MAKE) test PRESET=debug

bench: build
	@$(BUILD)/bench/velka_bench

# Rewrites data/ from the generator's inputs under tools/scenariogen.
data:
	@python3 tools/scenariogen/generate.py --out data

clean:
	@rm -rf build
