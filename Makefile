# make run   installs what is missing, builds and starts the program
# make test  installs what is missing, builds and runs every test
# make install  builds and installs the programs (PREFIX=/usr/local)
# make bench builds the benchmarks (Release, in build-bench) and runs them
BUILD_DIR ?= build
SANITIZE_BUILD_DIR ?= build-sanitize
TSAN_BUILD_DIR ?= build-tsan
BENCH_BUILD_DIR ?= build-bench
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CTEST_ARGS ?=
# The plain, sanitizer and thread-sanitizer trees together fill ccache's default 5 GB and evict each
# other; with room for all three, a second run compiles nothing.
export CCACHE_MAXSIZE ?= 16G
# Under CI each step prints its wall time (scripts/timed), so a change that costs minutes shows.
timed = $(if $(filter true,$(CI)),scripts/timed "$(1)")

.PHONY: all bootstrap configure build test test-sanitize test-tsan run bench clean install

all: build

bootstrap:
	@$(call timed,bootstrap) scripts/bootstrap

configure: bootstrap
	@$(call timed,configure) cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@$(call timed,build) cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@$(call timed,tests) scripts/with-test-services ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# Under AddressSanitizer and UndefinedBehaviorSanitizer: every suite and the programs, except the
# suites that only drive the prebuilt model runtimes, which no sanitizer instruments.
test-sanitize: bootstrap
	@$(call timed,sanitize configure) cmake -S . -B $(SANITIZE_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTANDREL_SANITIZE=ON >/dev/null
	@$(call timed,sanitize build) cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt \
	  $(call timed,sanitize tests) scripts/with-test-services ctest --test-dir $(SANITIZE_BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# Under ThreadSanitizer: the concurrency runtime, the library store, the temporary artifacts, the
# transcription core and the app state (the suites the TSan build defines, again without the
# model-runtime suites), not the programs.
test-tsan: bootstrap
	@$(call timed,tsan configure) cmake -S . -B $(TSAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTANDREL_TSAN=ON >/dev/null
	@$(call timed,tsan build) cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target TandrelTestSuites
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan-suppressions.txt \
	  $(call timed,tsan tests) scripts/with-test-services ctest --test-dir $(TSAN_BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

run: build
	@scripts/run $(BUILD_DIR)

# Release build of its own, so that the test build keeps its build type and stays built.
bench: bootstrap
	@cmake -S . -B $(BENCH_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_BUILD_BENCHMARKS=ON >/dev/null
	@cmake --build $(BENCH_BUILD_DIR) -j $(JOBS) --target VelloroBenchmarks
	@$(BENCH_BUILD_DIR)/bench/VelloroBenchmarks

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_BUILD_DIR) $(TSAN_BUILD_DIR) $(BENCH_BUILD_DIR)

# Installs the programs under PREFIX (default /usr/local): `tandrel-cli` in $(PREFIX)/bin, its
# doctor's probes module in $(PREFIX)/lib/velloro.
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)
