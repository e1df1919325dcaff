# Wraps CMake. Every target first makes sure the packages are installed.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# No "Entering directory" lines, here or in the makes that CMake runs (the
# flag travels to them in MAKEFLAGS).
MAKEFLAGS += --no-print-directory

.PHONY: deps build test run demo bench clean install uninstall package dist cross-armhf test-armhf test-sanitize test-static static fuzz

deps:
	@scripts/install-deps

# Quiet when up to date: CMake's "Built target" lines are off (see
# CMakeLists.txt), so only a real build shows its steps.
build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Each a job of its own in the terminal (scripts/foreground-job): the
# terminal's Ctrl+C is the program's, make's status is the program's.
run: build
	@scripts/foreground-job $(BUILD)/zorva-cli

# The program against the stand-in daemon, with throwaway settings.
demo: build
	@scripts/foreground-job scripts/demo $(BUILD)

# The programs, their manual pages and zorvactl's completions for bash, zsh
# and fish under PREFIX (default /usr/local), from a build of the programs
# alone.
install: deps
	@cmake -S . -B build-install -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVA_TESTS=OFF >/dev/null
	@cmake --build build-install -j $(JOBS) --target zorva-cli zorvactl
	@cmake --install build-install --prefix $(PREFIX) --strip

# Removes what the last make install put there, as its manifest lists it.
uninstall:
	@test -f build-install/install_manifest.txt || \
	  { echo "make uninstall: no build-install/install_manifest.txt: nothing was installed from this tree" >&2; exit 1; }
	@xargs -d '\n' rm -fv <build-install/install_manifest.txt
	@rm build-install/install_manifest.txt

# The Debian packages for amd64, armhf and arm64, in build-package/ (see README,
# Installing the package).
package:
	@JOBS=$(JOBS) scripts/package build-package

# The static artefacts for routers and other systems without Debian's
# libraries, in build-dist/: an archive per architecture, the OpenWrt
# packages and SHA256SUMS (see README, Installing on a router).
dist:
	@JOBS=$(JOBS) scripts/dist build-dist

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

# The static programs of every architecture (make static), each in an
# empty root with only its emulator beside it (see scripts/test-static).
test-static: build
	@JOBS=$(JOBS) scripts/test-static $(BUILD)

# The static program for ARCH (amd64, armhf, arm64, armel or mipsel; the host's by
# default) in $(STATIC_BUILD): one executable, zorva-cli, which is zorvactl
# when started through the link of that name beside it; it needs no shared
# library, locale or file of the build machine. TLS=openssl links OpenSSL
# instead of mbedTLS.
ARCH ?= $(shell dpkg --print-architecture)
STATIC_BUILD ?= build-static-$(ARCH)

static:
	@JOBS=$(JOBS) scripts/build-static $(ARCH) $(STATIC_BUILD)

# The tests under AddressSanitizer and UBSan (all, in build-asan) and
# ThreadSanitizer (the concurrent parts, in build-tsan).
test-sanitize: deps
	@JOBS=$(JOBS) scripts/test-sanitize

# Each libFuzzer target for FUZZ_SECONDS (default 60), in build-fuzz.
FUZZ_SECONDS ?= 60

fuzz:
	@JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz
