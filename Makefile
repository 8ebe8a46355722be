# Front doors. Each one runs scripts/setup.sh first, so they work on a fresh
# Debian bookworm machine (root, or sudo, for apt-get).
JOBS ?= $(shell nproc)
# The builds CMake runs are make too: no "Entering directory" lines from them.
MAKEFLAGS += --no-print-directory
PRESETS := native native-asan native-i386 win64 win32

.PHONY: all setup build test demo bench fuzz clean $(addprefix build-,$(PRESETS))

all: build

setup:
	@bash scripts/setup.sh

$(addprefix build-,$(PRESETS)): build-%: setup
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

build: $(addprefix build-,$(PRESETS))

# Every test: natively, with sanitizers (64-bit and i386), and the Windows
# builds, win64 and win32 side by side, under Wine (with an X server for the
# message boxes). A kernel that cannot run i386 code skips the i386 and win32
# suites with the reason, and fails nothing for it: the i386 build is then
# not made, the win32 build is, for its PE check.
test: build-native build-native-asan build-win64 build-win32
	ctest --preset native -j $(JOBS) --no-tests=error
	ctest --preset native-asan -j $(JOBS) --no-tests=error
	@if reason="$$(bash scripts/can-run-i386.sh)"; then \
	  $(MAKE) build-native-i386 && ctest --preset native-i386 -j $(JOBS) --no-tests=error; \
	else echo "make test: SKIPPED the native-i386 suite: $$reason"; fi
	bash scripts/wine-stop.sh
	xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/windows-tests.sh $(JOBS)

# PRESET=win32 runs the same cycle with the 32-bit programs.
PRESET ?= win64
demo: build-$(PRESET)
	@if [ "$(PRESET)" = win32 ] && ! reason="$$(bash scripts/can-run-i386.sh)"; then \
	  echo "make demo: the win32 programs cannot run here: $$reason"; exit 1; fi
	bash scripts/wine-stop.sh
	xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 scripts/demo.py build/$(PRESET)

# The benchmarks (bench/bench.py): the launcher under Wine beside its floors,
# without a display and under Xvfb, and zpk.exe on a 1 GiB file, for win64
# and win32 in turn; zpk beside zip, unzip, pigz and gzip, then the
# library's throughput; a table, build/bench/results.md and the chart
# build/bench/bench.png. It builds only what it runs. A kernel that cannot
# run i386 code skips the win32 rows with the reason. BENCH_RUNS rounds
# (default 5; some rows take more), BENCH_ROWS to pick rows, BENCH_DISPLAY
# (both, none, display), BENCH_CPU (the processor of the Wine runs; none:
# any). BENCH_AB=A,B runs the launchers of two commits
# against each other instead (win64; bench.py builds them). Exits 0 when
# everything ran: it judges no figure.
bench:
	@bash scripts/setup.sh bench
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS) --target zpk package_bench
	@builds=win64; \
	if [ -n "$$BENCH_AB" ]; then :; \
	elif reason="$$(bash scripts/can-run-i386.sh)"; then builds="win64 win32"; \
	else echo "make bench: SKIPPED the win32 rows: $$reason"; fi; \
	set -ex; \
	for preset in $$builds; do \
	  cmake --preset $$preset >/dev/null; \
	  cmake --build --preset $$preset -j $(JOBS) --target launcher zpk e2e_patcher_standin bench_windows; \
	done; \
	/usr/bin/python3 bench/bench.py --native build/native $$(printf -- '--win build/%s ' $$builds)

# Each of FUZZ_TARGETS runs FUZZ_SECONDS on FUZZ_JOBS processes (libFuzzer's
# -fork; its "#N:" lines count the executions of all of them). The list
# target takes inputs up to 256 KiB, so that deep and long lists are
# reachable.
FUZZ_SECONDS ?= 30
FUZZ_JOBS ?= 1
FUZZ_TARGETS ?= cmd_params preupdate_list zip_archive
fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@# New inputs go to build/fuzz/corpus, crashes to build/fuzz/; the seeds stay as committed.
	@for n in $(FUZZ_TARGETS); do \
	  f=build/fuzz/tests/fuzz/$${n}_fuzz; mkdir -p build/fuzz/corpus/$$n; \
	  len=; [ "$$n" = preupdate_list ] && len=-max_len=262144; \
	  fork=; [ "$(FUZZ_JOBS)" -gt 1 ] && fork=-fork=$(FUZZ_JOBS); \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) $$len $$fork -print_final_stats=1 -artifact_prefix=build/fuzz/ \
	    build/fuzz/corpus/$$n tests/fuzz/corpus/$$n || exit 1; \
	done

clean:
	rm -rf build
