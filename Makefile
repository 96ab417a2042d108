# Convenience front end over CMake. Every target first installs whatever
# Debian packages of packages.txt are missing (apt-get, as root or via sudo);
# `make check` only those the build needs (packages.txt above its dashes).

BUILD      ?= build
BUILD_SAN  ?= build-sanitize
BUILD_BENCH ?= build-bench
BUILD_WEB  ?= build-web
BUILD_FUZZ ?= build-fuzz
BUILD_CHECK ?= build-check
FUZZ_SECONDS ?= 60
FUZZERS    := options term_keys picture_file
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES   := $(shell sed 's/\#.*//' packages.txt)
BUILD_PACKAGES := $(shell sed -n '1,/^\# ----/p' packages.txt | sed 's/\#.*//')
SUDO       := $(if $(filter 0,$(shell id -u)),,sudo)
CMAKE_ARGS ?=

.PHONY: all deps build-deps build run check test test-sanitize bench web fuzz install package dist windows-zip clean

all: build

# $(1): the packages; those not installed yet are.
define install_missing
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:" $$missing; \
	  $(SUDO) apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

build-deps:
	$(call install_missing,$(BUILD_PACKAGES))

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/huewave $(ARGS)

# The quick check while working: the build and the unit tests, with only
# the build's packages (no emulators, browsers or terminals), in a build of
# its own without the DOS, Windows and browser programs.
check: build-deps
	cmake -S . -B $(BUILD_CHECK) -DCMAKE_BUILD_TYPE=Debug \
	  -DHUEWAVE_DOS=OFF -DHUEWAVE_WINDOWS=OFF -DHUEWAVE_WEB=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_CHECK) -j $(JOBS)
	cd $(BUILD_CHECK) && ctest --output-on-failure -j $(JOBS) -L unit

# The whole suite: unit, end-to-end (every machine in the real thing it
# runs on) and package tests.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DHUEWAVE_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DHUEWAVE_BENCHMARKS=ON -DHUEWAVE_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	python3 bench/run_bench.py $(BUILD_BENCH)

# huewave.html: the program for a browser, one file (Emscripten).
web: deps
	cmake -S . -B $(BUILD_WEB) -DCMAKE_BUILD_TYPE=Release -DHUEWAVE_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_WEB) --target huewave_web
	@echo "built $(BUILD_WEB)/huewave.html"

# Each harness for FUZZ_SECONDS from fuzz/corpus (read only; picture files up
# to 70,000 bytes, past the 64,000 read); what it finds
# new goes to $(BUILD_FUZZ)/corpus, a crash to $(BUILD_FUZZ)/crash-*.
fuzz: deps
	cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DHUEWAVE_FUZZ=ON -DHUEWAVE_TESTS=OFF -DHUEWAVE_DOS=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZERS))
	@for f in $(FUZZERS); do \
	  mkdir -p $(BUILD_FUZZ)/corpus/$$f; \
	  echo "fuzz_$$f for $(FUZZ_SECONDS) s"; \
	  limit=; test $$f != picture_file || limit=-max_len=70000; \
	  $(BUILD_FUZZ)/fuzz/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$limit \
	    -artifact_prefix=$(BUILD_FUZZ)/ $(BUILD_FUZZ)/corpus/$$f fuzz/corpus/$$f > $(BUILD_FUZZ)/fuzz_$$f.log 2>&1; \
	  status=$$?; \
	  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)|ERROR|SUMMARY|Test unit written' \
	    $(BUILD_FUZZ)/fuzz_$$f.log; \
	  test $$status -eq 0 || exit 1; \
	done

install: build
	$(SUDO) cmake --install $(BUILD)

package: build
	cmake --build $(BUILD) --target package

# $(BUILD)/huewave-<version>.tar.gz: the files git tracks, nothing built;
# it configures and builds on its own. Needs only cmake and git.
dist:
	cmake -DOUT_DIR=$(BUILD) -P packaging/dist.cmake

# build/huewave-<version>-windows-x64.zip: huewave.exe and huewave.scr for
# Windows users (the mingw-w64 cross compiler builds them).
windows-zip: build
	cmake --build $(BUILD) --target windows_zip

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_BENCH) $(BUILD_WEB) $(BUILD_FUZZ) $(BUILD_CHECK)
