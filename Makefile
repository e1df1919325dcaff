# Wraps CMake. Every target first makes sure the packages are installed.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build test run demo bench clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@$(BUILD)/zorva-cli

clean:
	rm -rf $(BUILD)
