# The README's commands: `make demo` builds Pelk and starts it on the bundled
# demo data; `make test` builds the sanitizer build and runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake

PREFIX ?= /usr/local

.PHONY: all build demo test bench bench-sync fuzz clean install

all: build

build:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELK_TESTS=OFF
	$(CMAKE) --build build -j $(JOBS)

demo: build
	sh data/demo.sh build

test:
	$(CMAKE) -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DPELK_SANITIZE=ON -DPELK_WERROR=ON
	$(CMAKE) --build build-test -j $(JOBS)
	cd build-test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# Each program runs on one CPU (when taskset is there): a run that the
# scheduler moves to another core in mid-measurement leaves behind the caches
# it has filled, which makes the larger sizes look slower than they are. The
# importer's (in import_bench and sync_bench) parses on a thread for each CPU
# it may use, at most 8, and writes on one more: those get the last 9 CPUs.
bench:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELK_TESTS=OFF -DPELK_BENCH=ON
	$(CMAKE) --build build -j $(JOBS)
	@last=$$(( $$(nproc) - 1 )); first=$$(( last > 8 ? last - 8 : 0 )); \
	for b in build/bench/*_bench; do \
	  case $$b in *import_bench|*sync_bench) cpus=$$first-$$last;; *) cpus=$$last;; esac; \
	  pin=$$(command -v taskset >/dev/null && echo "taskset -c $$cpus"); \
	  [ -x "$$b" ] && $$pin "$$b" || exit 1; \
	done

# pelk-sync fetching 10,000 articles from INN on loopback: sets up and starts
# INN first when run as root (.ci/servers; the packages come from .ci/run),
# then runs that benchmark alone.
bench-sync:
	@if [ "$$(id -u)" -eq 0 ]; then bash .ci/servers; fi
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELK_TESTS=OFF -DPELK_BENCH=ON
	$(CMAKE) --build build -j $(JOBS) --target sync_bench
	build/bench/sync_bench

# The fuzz targets of fuzz/ under libFuzzer with ASan and UBSan (a clang
# build in build-fuzz/), each for SECONDS seconds, several at a time.
SECONDS ?= 60
fuzz:
	$(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DPELK_FUZZ=ON -DPELK_SANITIZE=ON -DPELK_TESTS=OFF
	$(CMAKE) --build build-fuzz -j $(JOBS)
	bash fuzz/run.sh run build-fuzz $(SECONDS) $(JOBS)

# pelk, pelk-import, the help files, a sample configuration and the manual
# pages under PREFIX (DESTDIR is honoured, as by any CMake install).
install:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELK_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	$(CMAKE) --build build -j $(JOBS)
	$(CMAKE) --install build

clean:
	rm -rf build build-test
