# The README's two commands, and a few helpers around them.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build deps test-deps bench-deps bench test-sanitize fuzz install package clean format format-check

deps:
	@bash scripts/install-deps.sh run

test-deps:
	@bash scripts/install-deps.sh test

# Tests are configured only where their libraries were installed (make test).
# ccache, where installed, keeps rebuilds short; nothing depends on it.
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
configure = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER) -DHALVORN_TESTS=$(1) >/dev/null

build: test-deps
	@$(call configure,ON)
	@cmake --build $(BUILD) -j $(JOBS)

run: deps
	@$(call configure,$$(test -f /usr/include/gtest/gtest.h && echo ON || echo OFF))
	@cmake --build $(BUILD) -j $(JOBS) --target halvorn
	@bash scripts/run.sh $(BUILD)

# A test that fails is run once more before it counts: a few tests time
# real servers and threads on a machine that may be shared, and failed
# under load once in some dozens of full runs (the closing notes name them).
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: test-deps
	@cmake -S . -B $(BUILD)-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVORN_SANITIZE=ON -DHALVORN_BENCH=OFF $(LAUNCHER) >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz: deps
	@bash scripts/install-deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DHALVORN_FUZZ=ON -DHALVORN_SANITIZE=ON -DHALVORN_GUI=OFF -DHALVORN_TESTS=OFF -DHALVORN_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS)
	@bash scripts/fuzz.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# Installs the program under PREFIX (cmake --install).
PREFIX ?= /usr/local
install: deps
	@$(call configure,$$(test -f /usr/include/gtest/gtest.h && echo ON || echo OFF))
	@cmake --build $(BUILD) -j $(JOBS) --target halvorn halvorn_docs
	@cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the program, built in its own folder for /usr.
package: deps
	@cmake -S . -B $(BUILD)-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DHALVORN_TESTS=OFF -DHALVORN_BENCH=OFF $(LAUNCHER) >/dev/null
	@cmake --build $(BUILD)-package -j $(JOBS) --target package
	@ls $(BUILD)-package/*.deb

bench-deps:
	@bash scripts/install-deps.sh bench

# BENCH_ROUNDS=3 for a quick look; the figures want the default 10.
bench: bench-deps
	@$(MAKE) --no-print-directory build
	@bash scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)

# Lays out every C and C++ file as .clang-format says; format-check only reports.
format:
	@git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format -i

format-check:
	@bash scripts/check-format.sh
