# Wraps CMake. Every target first makes sure the packages are installed.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build test run demo bench clean cross-armhf test-armhf test-sanitize fuzz

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@$(BUILD)/zorva-cli

# The program against the stand-in daemon, with throwaway settings.
demo: build
	@scripts/demo $(BUILD)

# Every benchmark, its figures beside curl, simdjson and the listing's size
# (see README, Benchmarks); the armhf program's size is built in $(ARMHF_BUILD).
bench: deps
	@JOBS=$(JOBS) scripts/bench $(BUILD) $(ARMHF_BUILD)

clean:
	rm -rf $(BUILD)

# 32-bit ARM: the program and its unit tests cross-built and run under qemu-arm;
# then the native end-to-end tests, starting the armhf program.
ARMHF_BUILD ?= build-armhf

cross-armhf:
	@JOBS=$(JOBS) scripts/cross-armhf $(ARMHF_BUILD)

test-armhf: cross-armhf build
	@JOBS=$(JOBS) scripts/test-armhf $(ARMHF_BUILD) $(BUILD)

# The tests under AddressSanitizer and UBSan (all, in build-asan) and
# ThreadSanitizer (the concurrent parts, in build-tsan).
test-sanitize: deps
	@JOBS=$(JOBS) scripts/test-sanitize

# Each libFuzzer target for FUZZ_SECONDS (default 60), in build-fuzz.
FUZZ_SECONDS ?= 60

fuzz:
	@JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz
