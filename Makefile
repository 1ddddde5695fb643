# Front door of the project.
#   make build   configure and build into build/
#   make test    everything: the suite (with Octave), the sanitizer build,
#                the 32-bit build and a short fuzzing run
#   make bench   the benchmarks
#   make demo    a spectrum in Octave (builds only the two plug-ins it runs)
#   make octave-package   dunvel-<version>.tar.gz for Octave's pkg install
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 600
CHECK_FLAGS = -DDUNVEL_OCTAVE=OFF -DDUNVEL_BENCH=OFF -DDUNVEL_PYTHON=OFF

.PHONY: all deps configure build test test-suite test-sanitize test-m32 test-fuzz fuzz bench demo \
        octave-package clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The stages of `make test`, in order. Stage N is the target test-N, which
# also runs on its own (with its output on the console). `make test` runs
# every stage through tools/test-stage.sh, which keeps the stage's full
# output in $(TEST_LOGS)/N.log and prints one line of progress, then
# tools/test-summary.sh prints the failing tests' output, the table of the
# stages and the totals, and fails when a stage failed. To add a stage,
# write its target test-N and add N to this list: that one line is all the
# summary needs, as long as the stage's log holds ctest's or pytest's
# summary line, or a line "dunvel-stage-counts: P passed, F failed, S skipped".
TEST_STAGES = suite sanitize m32 fuzz
TEST_LOGS ?= build-logs

test:
	@rm -rf $(TEST_LOGS) && mkdir -p $(TEST_LOGS)
	@bash tools/install-deps.sh
	@echo "make test: full logs in $(TEST_LOGS)/"
	@for stage in $(TEST_STAGES); do \
	  bash tools/test-stage.sh $$stage $(TEST_LOGS) $(MAKE) --no-print-directory test-$$stage; \
	done; \
	bash tools/test-summary.sh $(TEST_LOGS) $(TEST_STAGES)

test-suite: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole C++ suite again with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B build-sanitize $(CHECK_FLAGS) -DDUNVEL_SANITIZE=address,undefined
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

# The commands were made for 32-bit Linux: build and run the suite with -m32.
test-m32: deps
	@bash tools/have.sh m32; rc=$$?; [ $$rc -eq 2 ] && exit 0; [ $$rc -eq 0 ] || exit 1; \
	  set -e; \
	  cmake -S . -B build-m32 $(CHECK_FLAGS) -DDUNVEL_GTEST_FROM_SOURCE=ON \
	    -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32; \
	  cmake --build build-m32 -j $(JOBS); \
	  ctest --test-dir build-m32 --output-on-failure -j $(JOBS)

# A short fuzzing run of every command; make fuzz runs longer.
test-fuzz: deps
	@bash tools/have.sh fuzz; rc=$$?; [ $$rc -eq 2 ] && exit 0; [ $$rc -eq 0 ] || exit 1; \
	  bash tools/fuzz.sh 60

fuzz: deps
	bash tools/fuzz.sh $(FUZZ_SECONDS)

bench: build
	@for b in $(BUILD)/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

# Only the plug-ins (and their help texts) that the demo runs, with the
# build's output in a log unless it fails.
DEMO_COMMANDS = dunvel_taperkit dunvel_lpsd_analysis
demo: deps
	@command -v mkoctfile >/dev/null || \
	  { echo "demo: Octave is needed (octave, liboctave-dev): run make demo as root to install it" >&2; exit 1; }
	@mkdir -p $(TEST_LOGS)
	@echo "demo: building $(DEMO_COMMANDS) for Octave (log: $(TEST_LOGS)/demo-build.log)"
	@{ cmake -S . -B $(BUILD) $(CMAKE_FLAGS) && \
	   cmake --build $(BUILD) -j $(JOBS) --target $(addsuffix _octave,$(DEMO_COMMANDS)); } \
	  > $(TEST_LOGS)/demo-build.log 2>&1 || { tail -n 40 $(TEST_LOGS)/demo-build.log; exit 1; }
	@bash tools/demo.sh $(BUILD)

# dunvel-<version>.tar.gz: in Octave, pkg install dunvel-<version>.tar.gz,
# then pkg load dunvel.
octave-package:
	@bash tools/octave-package.sh .

clean:
	rm -rf $(BUILD) build-sanitize build-m32 build-fuzz $(TEST_LOGS)
