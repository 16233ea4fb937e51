# Two commands for a newcomer: `make run` and `make test`. Both install what is missing first.
# `make run` (and `make build`) build the program alone; `make test` builds the tests too.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
CTEST := ctest --output-on-failure -j $(JOBS)

.PHONY: setup build run test test-release test-asan test-tsan test-fuzz fuzz-long bench clean format

setup:
	@scripts/setup

build/release/build.ninja:
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
build/debug/build.ninja:
	cmake -S . -B build/debug $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug
build/asan/build.ninja:
	cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTF_SANITIZE=address \
	  -DTF_TEST_SUITES=unit
build/fuzz/build.ninja:
	cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTF_BUILD_FUZZ=ON -DTF_BUILD_TESTS=OFF
build/tsan/build.ninja:
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTF_SANITIZE=thread -DTF_TEST_SUITES=threads

build: setup build/release/build.ninja
	cmake --build build/release --target tallowfern

run: build
	./build/release/tallowfern

test: setup test-release test-asan test-tsan test-fuzz

test-release: build/release/build.ninja
	cmake --build build/release
	cd build/release && $(CTEST)

test-asan: build/asan/build.ninja
	cmake --build build/asan --target tf_tests
	cd build/asan && $(CTEST) -L unit

test-tsan: build/tsan/build.ninja
	cmake --build build/tsan --target tf_tests
	cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" $(CTEST)

# Each libFuzzer target for FUZZ_SECONDS, JOBS targets at a time: a short check in `make test`.
# `make fuzz-long` is the longer campaign (FUZZ_LONG_SECONDS per target) to run before a
# release or after a parser changed; both keep what they found in build/fuzz/corpus/.
FUZZ_SECONDS ?= 10
FUZZ_LONG_SECONDS ?= 600
test-fuzz: build/fuzz/build.ninja
	cmake --build build/fuzz --target fuzz_all
	tests/fuzz/run build/fuzz $(FUZZ_SECONDS) $(JOBS)

fuzz-long: setup build/fuzz/build.ninja
	cmake --build build/fuzz --target fuzz_all
	tests/fuzz/run build/fuzz $(FUZZ_LONG_SECONDS) $(JOBS)

bench: setup
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTF_BUILD_BENCH=ON
	cmake --build build/bench

clean:
	rm -rf build

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
