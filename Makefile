# Front door: `make run ARGS="..."`, `make test`, `make unit`, `make bench`, `make sanitize`. Each
# installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: deps configure build run test unit sanitize format format-check tidy bench install clean

deps:
	@bash scripts/deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORRINDAL_BENCH=OFF >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target orrindal
	@./$(BUILD)/orrindal $(ARGS)

# Each test's time limit is its own TIMEOUT (ORRINDAL_TEST_SECONDS in cmake/Orrindal.cmake), which
# the tests' waits are bounded by; ctest is given no other.
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The fast set: builds only the unit test programs and what they link, then runs them.
unit: configure
	@cmake --build $(BUILD) -j $(JOBS) --target unit_tests
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

# The unit tests and the modes' tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build of their own; any report fails the test that met it.
SANITIZE_BUILD ?= build-asan
sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORRINDAL_BENCH=OFF \
	  -DORRINDAL_SANITIZE=address,undefined >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target sanitize_tests
	@cd $(SANITIZE_BUILD) && ctest -L '^unit$$' --output-on-failure -j $(JOBS)
	@# The GL driver keeps allocations it never frees and is unloaded with the last window, so
	@# leaks in runs of the program cannot be told apart from ours: those runs check the rest.
	@cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=0 \
	  ctest -L '^modes$$' --output-on-failure -j $(JOBS)

# The code's layout is .clang-format's: `make format` applies it, `make format-check` (CI) checks it.
SOURCES = git ls-files -z '*.cpp' '*.h'
format: deps
	@$(SOURCES) | xargs -0 clang-format -i
format-check: deps
	@$(SOURCES) | xargs -0 clang-format --dry-run -Werror

# Static analysis: .clang-tidy's checks, by the clang-tidy that `scripts/deps tidy` installs (the
# first of Debian 12's that parses GCC 12's C++23 headers), over every source the build compiles
# and the benchmarks (configured as `make bench` does, for their compile commands); any finding
# fails. Not part of `make test` or CI. One file: `clang-tidy-19 -p build FILE`.
CLANG_TIDY ?= clang-tidy-19
RUN_CLANG_TIDY ?= run-clang-tidy-19
TIDY_RUN = $(RUN_CLANG_TIDY) -clang-tidy-binary $(CLANG_TIDY) -j $(JOBS) -quiet
tidy: configure
	@bash scripts/deps tidy
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DORRINDAL_BENCH=ON >/dev/null
	@# The files the build generates (embedded assets) are data, not code.
	@$(TIDY_RUN) -p $(BUILD) -source-filter '(?!$(abspath $(BUILD))/)'
	@$(TIDY_RUN) -p $(BENCH_BUILD) -source-filter '$(CURDIR)/bench/'

# Benchmarks build in their own folder, optimised, so `make test` never builds them.
BENCH_BUILD ?= build-bench
bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DORRINDAL_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@bash scripts/bench $(BENCH_BUILD)

# Optional: puts the program and the runtime library it loads under PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: configure
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target orrindal
	@cmake --build $(BUILD) --target install

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(SANITIZE_BUILD)
