# omf-tool: set-up, build and test on Debian 12.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build, run every test

BUILD_DIR     ?= build
BUILD_TYPE    ?= Release
FUZZ_DIR      ?= build-fuzz
FUZZ_SECONDS  ?= 60
JOBS          ?= $(shell nproc)

PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libcli11-dev qt6-base-dev qt6-svg-dev libqt6svg6 clang libclang-rt-14-dev \
            xvfb xauth time

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build test run fuzz fuzz-seeds bench bench-replay screenshot package clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: build
	$(BUILD_DIR)/omf-tool

# A picture of the window under a virtual X server, for the README.
screenshot: build
	mkdir -p docs
	xvfb-run -a -s "-screen 0 1024x768x24" $(BUILD_DIR)/tests/gui_screenshot docs/screenshot.png

# A Debian package that installs omf-tool and omf.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for
# FUZZ_SECONDS seconds (make fuzz FUZZ_SECONDS=1800).
fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMF_BUILD_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	FUZZ_DIR=$(FUZZ_DIR) FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh

# Rewrites the seed corpus of fuzz_extract (small valid containers, committed).
fuzz-seeds: build
	$(BUILD_DIR)/omf_make_seeds fuzz/seeds/fuzz_extract fuzz/seeds/fuzz_replay

bench: build
	bench/run.sh $(BUILD_DIR)

# omf replay, both routes: rebuild against tar -cf, in place against cp,
# peak memory of the rebuild (bench/README.md).
bench-replay: build
	bench/replay.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR) $(WIN_DIR)

# Windows: the engine, omf.exe and every test but the window's, cross-built
# with MinGW-w64 (cmake/mingw-w64-x86_64.cmake) and run under Wine in a
# Wine prefix of their own. GoogleTest is built for Windows from Debian's
# sources once; CLI11 is header-only.
WIN_DIR      ?= build-win
WIN_PACKAGES := cmake ninja-build googletest libcli11-dev g++-mingw-w64-x86-64-posix wine64 wine zip
WIN_DEPS     := $(abspath $(WIN_DIR))/deps
WIN_TESTS    := platform_test container_test extract_test block_writer_test replace_test rebuild_test \
                manifest_test app_test controller_test cli_test
WIN_TEST_TIMEOUT ?= 120
WIN_CMAKE    := cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
                -DOMF_WINDOWS_DEPS=$(WIN_DEPS)
OMF_VERSION  := $(shell sed -n 's/^project[^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

.PHONY: deps-windows build-windows test-windows package-windows
# Wine keeps its state in the build folder, says nothing it need not, and
# asks for no Mono or Gecko download.
test-windows build-windows: export WINEPREFIX := $(abspath $(WIN_DIR))/wineprefix
test-windows build-windows: export WINEDEBUG := -all
test-windows build-windows: export WINEDLLOVERRIDES := mscoree,mshtml=

deps-windows:
	@$(MAKE) --no-print-directory deps PACKAGES="$(WIN_PACKAGES)"

$(WIN_DEPS)/lib/cmake/GTest/GTestConfig.cmake: | deps-windows
	$(WIN_CMAKE) -S /usr/src/googletest -B $(WIN_DIR)/googletest -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX=$(WIN_DEPS)
	cmake --build $(WIN_DIR)/googletest -j $(JOBS)
	cmake --install $(WIN_DIR)/googletest

$(WIN_DEPS)/share/cmake/CLI11/CLI11Config.cmake: | deps-windows
	mkdir -p $(WIN_DEPS)/include $(WIN_DEPS)/share/cmake
	ln -sfn /usr/include/CLI $(WIN_DEPS)/include/CLI
	cp -r /usr/share/cmake/CLI11 $(WIN_DEPS)/share/cmake/

$(WIN_DIR)/omf/build.ninja: $(WIN_DEPS)/lib/cmake/GTest/GTestConfig.cmake $(WIN_DEPS)/share/cmake/CLI11/CLI11Config.cmake
	$(WIN_CMAKE) -S . -B $(WIN_DIR)/omf -DOMF_BUILD_GUI=OFF -DOMF_BUILD_BENCH=OFF

build-windows: deps-windows $(WIN_DIR)/omf/build.ninja
	cmake --build $(WIN_DIR)/omf -j $(JOBS) --target omf

# The Wine prefix is made (first run) or brought up to date, then one
# persistent Wine server serves the whole run, warmed up before the build,
# which lists each program's tests under Wine; each test has
# WIN_TEST_TIMEOUT seconds, and one that fails runs once more before it
# counts (Wine has been seen, rarely, to end a test program before it
# printed anything); the server is stopped at the end, whatever happened.
test-windows: deps-windows $(WIN_DIR)/omf/build.ninja
	@wineboot -i >/dev/null 2>&1; wineserver -w; \
	wineserver -p && trap 'wineserver -k' EXIT && \
	wine cmd /c exit && \
	cmake --build $(WIN_DIR)/omf -j $(JOBS) --target omf $(WIN_TESTS) && \
	ctest --test-dir $(WIN_DIR)/omf --output-on-failure -j $(JOBS) --timeout $(WIN_TEST_TIMEOUT) --repeat until-pass:2

# omf-tool-<version>-windows-x86_64.zip: omf.exe (static, stripped), the
# README and the LICENSE.
package-windows: build-windows
	rm -rf $(WIN_DIR)/package && mkdir -p $(WIN_DIR)/package/omf-tool
	x86_64-w64-mingw32-strip -o $(WIN_DIR)/package/omf-tool/omf.exe $(WIN_DIR)/omf/omf.exe
	cp README.md $(WIN_DIR)/package/omf-tool/
	if [ -f LICENSE ]; then cp LICENSE $(WIN_DIR)/package/omf-tool/; fi
	cd $(WIN_DIR)/package && zip -qr ../omf-tool-$(OMF_VERSION)-windows-x86_64.zip omf-tool
	@echo $(WIN_DIR)/omf-tool-$(OMF_VERSION)-windows-x86_64.zip
