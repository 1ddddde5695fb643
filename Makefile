# Front door of the project.
#   make build   configure and build into build/
#   make test    everything: the suite (with Octave), the sanitizer build,
#                the 32-bit build and a short fuzzing run
#   make bench   the benchmarks
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 600
CHECK_FLAGS = -DDUNVEL_OCTAVE=OFF -DDUNVEL_BENCH=OFF -DDUNVEL_PYTHON=OFF

.PHONY: all deps configure build test test-suite test-sanitize test-m32 test-fuzz fuzz bench demo clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: test-suite test-sanitize test-m32 test-fuzz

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

demo: build
	bash tools/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-sanitize build-m32 build-fuzz
