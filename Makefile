# The commands a newcomer needs: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# The checks beyond `make test`, in one clang tree: every test under AddressSanitizer and
# UBSan, and the libFuzzer harnesses of fuzz/, each run for FUZZ_SECONDS, FUZZ_PARALLEL at a
# time. One tree serves both so that the program is compiled once; its coverage
# instrumentation for the fuzzer costs the tests little.
SANITIZE_DIR ?= build-sanitize
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 1
# Further configure arguments for that tree, e.g. a compiler launcher.
CMAKE_ARGS ?=
# Any report fails the test that made it. Reports of processes that tests start (the
# simulator) fail the run too, even when their test passes: they go to files as well, and
# what such a process writes to its standard error the tests pass on into ctest's log.
SANITIZER_REPORTS = $(abspath $(SANITIZE_DIR))/sanitizer-reports
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1:log_path=$(SANITIZER_REPORTS)/asan \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(SANITIZER_REPORTS)/ubsan

.PHONY: all deps configure build run test package bench format clean sanitize-configure test-sanitize fuzz

all: build

deps:
	bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja

configure: $(BUILD_DIR)/build.ninja

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/kvarnel

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The Debian packages kvarnel and kvarnel-scales-sim, into $(BUILD_DIR)/packages/, from the tree
# that `make build` keeps up to date.
package: build
	cd $(BUILD_DIR) && cpack --config CPackConfig.cmake

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# Line tables are enough for the sanitizers' stacks, and -O1 keeps the build and the run quick.
sanitize-configure: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DKVARNEL_FUZZ=ON -DKVARNEL_BENCHMARKS=OFF \
		-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
		$(CMAKE_ARGS)

test-sanitize: sanitize-configure
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	rm -rf $(SANITIZER_REPORTS) && mkdir -p $(SANITIZER_REPORTS)
	cd $(SANITIZE_DIR) && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS); \
		status=$$?; \
		for report in $(SANITIZER_REPORTS)/*; do [ -f "$$report" ] && { echo "== $$report"; cat "$$report"; status=1; }; done; \
		if grep -n -A 30 -E "runtime error:|ERROR: (Address|Leak)Sanitizer" Testing/Temporary/LastTest.log; then status=1; fi; \
		exit $$status

fuzz: sanitize-configure
	cmake --build $(SANITIZE_DIR) -j $(JOBS) --target kvarnel_fuzzers
	bash fuzz/run.sh $(SANITIZE_DIR) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR)
