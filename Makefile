# The two commands for a fresh machine: `make run` and `make test`.
PRESET ?= release
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc)

.PHONY: all setup configure build run test test-debug test-tsan bench golden fuzz data clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# The desktop window when there is a display, else the page served on
# 127.0.0.1 with its address printed.
run: build
	@$(BUILD)/app/velka

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The same suites under AddressSanitizer and UndefinedBehaviorSanitizer.
test-debug:
	@$(MAKE) test PRESET=debug

# The shell's tests (runner thread, bridge, sweeps beside a run) under
# ThreadSanitizer. Left out: the window's smoke test (GTK and WebKit run
# threads of their own that TSan cannot see into) and the golden whole runs
# (one thread each: they would take an hour under TSan and show it nothing).
test-tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build build/tsan -j$(JOBS) --target app_tests velka
	@TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/app/tsan.supp" \
	  build/tsan/tests/app_tests --gtest_filter='-Window.*:BuiltIn/Golden.*'

# Every golden run to its last checkpoint, noto at full scale included;
# `make test` reaches only their first checkpoints.
golden: build
	@VELKA_GOLDEN_ALL=1 $(BUILD)/tests/app_tests --gtest_filter='BuiltIn/Golden*'

# Each fuzz harness for FUZZ_SECONDS (default five minutes), one after another,
# each continuing from the inputs earlier runs found (kept in the build tree).
FUZZ_SECONDS ?= 300
FUZZ_HARNESSES := scenario_reader households params commands
fuzz: configure
	@cmake --build $(BUILD) -j$(JOBS) --target $(addsuffix _fuzz,$(FUZZ_HARNESSES))
	@for h in $(FUZZ_HARNESSES); do \
	  echo "== $$h: $(FUZZ_SECONDS) s"; \
	  log=$(BUILD)/fuzz/$$h.log; \
	  fuzz/run.sh $(BUILD)/fuzz/$${h}_fuzz $(FUZZ_SECONDS) $(BUILD)/fuzz/corpus/$$h fuzz/corpus/$$h \
	    fuzz/regressions/$$h >$$log 2>&1 || { tail -n 60 $$log; exit 1; }; \
	  grep -E '^#[0-9]+ +DONE|^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' $$log; \
	done

# The pieces (Google Benchmark), whole runs of every scenario, then the page's
# dot drawing in headless Chromium; all land in bench/results.json.
bench: build
	@$(BUILD)/bench/velka_bench --benchmark_out=$(BUILD)/bench/pieces.json --benchmark_out_format=json
	@$(BUILD)/bench/velka_whole --out bench/results.json --pieces $(BUILD)/bench/pieces.json
	@VELKA_BINARY=$(CURDIR)/$(BUILD)/app/velka node bench/page/draw_bench.mjs --out bench/results.json

# Rewrites data/ and the page's offline base layer from the generator's inputs
# under tools/scenariogen.
data:
	@python3 tools/scenariogen/generate.py --out data
	@python3 tools/scenariogen/basemap.py --out ui/basemap

clean:
	@rm -rf build
