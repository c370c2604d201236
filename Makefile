# The two entry points: `make demo` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: deps configure build test test-sanitize demo clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure --timeout 600 -j $(JOBS)

# The same sources and tests under AddressSanitizer and UndefinedBehaviorSanitizer, in their own tree.
# Leaks are reported; scripts/sanitizer/lsan.supp names the third-party ones we cannot free, and the
# sanitizer build carries it and the sanitizer options in every program (cmake/sanitizer_defaults.cc.in).
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSO_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && ctest --output-on-failure --timeout 600 -j $(JOBS)

demo: build
	@BUILD_DIR=$(BUILD_DIR) bash scripts/demo

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
