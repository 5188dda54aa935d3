# omf-tool: set-up, build and test on Debian 12.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build, run every test

BUILD_DIR     ?= build
BUILD_TYPE    ?= Release
FUZZ_DIR      ?= build-fuzz
FUZZ_SECONDS  ?= 60
SAN_DIR       ?= build-asan
PKG_DIR       ?= build-package
JOBS          ?= $(shell nproc)
CLANG_FORMAT  ?= clang-format
CLANG_TIDY    ?= clang-tidy

PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libcli11-dev nlohmann-json3-dev libssl-dev qt6-base-dev qt6-svg-dev libqt6svg6 clang libclang-rt-14-dev \
            xvfb xauth time clang-format clang-tidy dpkg-dev file lintian man-db \
            bash-completion desktop-file-utils shared-mime-info

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build test run test-sanitize fuzz fuzz-build fuzz-ci fuzz-seeds bench \
        bench-replay bench-diff screenshot package package-check format format-check tidy clean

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

# Every test built with AddressSanitizer, UndefinedBehaviorSanitizer and
# libstdc++'s assertions, in $(SAN_DIR); a report aborts the test with it.
SAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
test-sanitize: deps
	cmake -S . -B $(SAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOMF_SANITIZE=ON \
	  "-DCMAKE_CXX_FLAGS=-O1 -D_GLIBCXX_ASSERTIONS"
	$(SAN_ENV) cmake --build $(SAN_DIR) -j $(JOBS)
	$(SAN_ENV) ctest --test-dir $(SAN_DIR) --output-on-failure -j $(JOBS)

# The Debian packages omf (command line) and omf-tool (window), from a
# Release build of those two programs alone in $(PKG_DIR).
package: deps
	cmake -S . -B $(PKG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMF_BUILD_TESTS=OFF \
	  -DOMF_BUILD_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
	cmake --build $(PKG_DIR) -j $(JOBS) --target omf omf-tool omf_docs
	rm -f $(PKG_DIR)/*.deb
	cd $(PKG_DIR) && cpack -G DEB

# lintian on both packages: fails on any error or warning.
package-check: package
	lintian --fail-on error,warning --display-info $(PKG_DIR)/*.deb

# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for
# FUZZ_SECONDS seconds (make fuzz FUZZ_SECONDS=1800).
fuzz: fuzz-build
	FUZZ_DIR=$(FUZZ_DIR) FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh

fuzz-build: deps
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMF_BUILD_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)

# For CI: each target runs its committed seeds, then fuzzes FUZZ_SECONDS
# from a fresh corpus under $(FUZZ_DIR); any finding fails.
fuzz-ci: fuzz-build
	FUZZ_DIR=$(FUZZ_DIR) FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_CI=1 fuzz/run.sh

# Rewrites the seed corpus of fuzz_extract (small valid containers, committed).
fuzz-seeds: build
	$(BUILD_DIR)/omf_make_seeds fuzz/seeds/fuzz_extract fuzz/seeds/fuzz_replay

bench: build
	bench/run.sh $(BUILD_DIR)

# omf replay, both routes: rebuild against tar -cf, in place against cp + sync,
# peak memory of the rebuild (bench/README.md).
bench-replay: build
	bench/replay.sh $(BUILD_DIR)

# omf diff against cmp (page cache dropped where the script may, and warm),
# omf list --sha256 against sha256sum of the item files (bench/README.md).
bench-diff: build
	bench/diff.sh $(BUILD_DIR)

# Source style (.clang-format): format rewrites the files, format-check
# lists the files it would change and fails if there are any.
FORMAT_FILES = $(shell find src tests fuzz bench -name '*.cpp' -o -name '*.h' | sort)
format: deps
	$(CLANG_FORMAT) -i $(FORMAT_FILES)

format-check: deps
	@n=0; for f in $(FORMAT_FILES); do \
	  $(CLANG_FORMAT) "$$f" | cmp -s - "$$f" || { echo "not formatted: $$f"; n=$$((n + 1)); }; \
	done; \
	echo "format-check: $$n of $(words $(FORMAT_FILES)) files differ from .clang-format"; \
	[ $$n -eq 0 ]

# clang-tidy (.clang-tidy) over src/ with the build's compile_commands.json;
# lists the findings, counts them per check, fails if there are any.
tidy: build
	@log=$(BUILD_DIR)/clang-tidy.log; list=$(BUILD_DIR)/clang-tidy.txt; \
	run-clang-tidy -clang-tidy-binary $(CLANG_TIDY) -p $(BUILD_DIR) -j $(JOBS) -quiet '$(CURDIR)/src/' \
	  > $$log 2>&1; status=$$?; \
	sed 's/\x1b\[[0-9;]*m//g' $$log | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | sort -u > $$list; \
	n=$$(wc -l < $$list); \
	if [ $$status -ne 0 ] && [ $$n -eq 0 ]; then tail -n 20 $$log; echo "tidy: clang-tidy failed"; exit 1; fi; \
	cat $$list; \
	sed -E 's/.*\[([^]]+)\]$$/\1/' $$list | sort | uniq -c | sort -rn; \
	echo "tidy: $$n findings (list in $$list)"; \
	[ $$n -eq 0 ]

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR) $(SAN_DIR) $(PKG_DIR) $(WIN_DIR)

# Windows: the engine, omf.exe, omf-tool.exe and every test, cross-built
# with MinGW-w64 (cmake/mingw-w64-x86_64.cmake) and run under Wine in a
# Wine prefix of their own. GoogleTest is built for Windows from Debian's
# sources once; CLI11 is header-only; Qt is a static build of Debian's Qt
# sources, made once under ~/.cache/omf-tool (packaging/windows/build-qt.sh:
# about 40 minutes on two cores) and reused by every build after it.
WIN_DIR      ?= build-win
WIN_PACKAGES := cmake ninja-build googletest libcli11-dev nlohmann-json3-dev g++-mingw-w64-x86-64-posix wine64 wine zip \
                qt6-base-dev qt6-base-dev-tools dpkg-dev librsvg2-bin icoutils nsis xvfb xauth
WIN_DEPS     := $(abspath $(WIN_DIR))/deps
WIN_TESTS    := platform_test container_test extract_test block_writer_test replace_test rebuild_test undo_test \
                manifest_test app_test controller_test cli_test crash_test gui_test
WIN_TEST_TIMEOUT ?= 180
WIN_QT_SCRIPT := packaging/windows/build-qt.sh
WIN_CMAKE    := cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
                -DOMF_WINDOWS_DEPS=$(WIN_DEPS)
OMF_VERSION  := $(shell sed -n 's/^project[^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
WIN_PACKAGE  := $(WIN_DIR)/package

.PHONY: deps-windows qt-windows configure-windows build-windows test-windows package-windows \
        screenshot-windows
# Wine keeps its state in the build folder, says nothing it need not, asks
# for no Mono or Gecko download, and makes no menu entries or .directory
# files in the host's ~/.local/share (its menu builder is off).
test-windows build-windows package-windows: export WINEPREFIX := $(abspath $(WIN_DIR))/wineprefix
test-windows build-windows package-windows screenshot-windows: export WINEDEBUG := -all
test-windows build-windows package-windows screenshot-windows: export WINEDLLOVERRIDES := mscoree,mshtml=;winemenubuilder.exe=d

deps-windows:
	@$(MAKE) --no-print-directory deps PACKAGES="$(WIN_PACKAGES)"

qt-windows: deps-windows
	@$(WIN_QT_SCRIPT) >/dev/null

$(WIN_DEPS)/lib/cmake/GTest/GTestConfig.cmake: | deps-windows
	$(WIN_CMAKE) -S /usr/src/googletest -B $(WIN_DIR)/googletest -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX=$(WIN_DEPS)
	cmake --build $(WIN_DIR)/googletest -j $(JOBS)
	cmake --install $(WIN_DIR)/googletest

$(WIN_DEPS)/share/cmake/CLI11/CLI11Config.cmake: | deps-windows
	mkdir -p $(WIN_DEPS)/include $(WIN_DEPS)/share/cmake
	ln -sfn /usr/include/CLI $(WIN_DEPS)/include/CLI
	cp -r /usr/share/cmake/CLI11 $(WIN_DEPS)/share/cmake/

# nlohmann/json (the tests read the commands' JSON with it) is header-only too.
$(WIN_DEPS)/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake: | deps-windows
	mkdir -p $(WIN_DEPS)/include $(WIN_DEPS)/share/cmake
	ln -sfn /usr/include/nlohmann $(WIN_DEPS)/include/nlohmann
	cp -r /usr/share/cmake/nlohmann_json $(WIN_DEPS)/share/cmake/

# Configured again each time (seconds), so that a Qt built anew is found.
configure-windows: qt-windows $(WIN_DEPS)/lib/cmake/GTest/GTestConfig.cmake $(WIN_DEPS)/share/cmake/CLI11/CLI11Config.cmake \
                   $(WIN_DEPS)/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake
	@$(WIN_CMAKE) -S . -B $(WIN_DIR)/omf -DOMF_BUILD_BENCH=OFF -DOMF_WINDOWS_QT=$$($(WIN_QT_SCRIPT) --prefix) \
	  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=$$(dirname $$(dpkg -L qt6-base-dev | grep -m1 /cmake/Qt6HostInfo/))/.. \
	  >$(WIN_DIR)/configure.log || { cat $(WIN_DIR)/configure.log; exit 1; }

build-windows: configure-windows
	cmake --build $(WIN_DIR)/omf -j $(JOBS) --target omf omf-tool path_edit

# The Wine prefix is made (first run) or brought up to date, then one
# persistent Wine server serves the whole run, warmed up before the build,
# which lists each program's tests under Wine; each test has
# WIN_TEST_TIMEOUT seconds, and one that fails runs once more before it
# counts (Wine has been seen, rarely, to end a test program before it
# printed anything); the server is stopped at the end, whatever happened.
# Then the installer is built and run under Wine (installer_test.sh).
# The window's tests draw with Qt's offscreen platform; Wine still makes a
# window for each, which its null graphics driver allows without a display.
test-windows: configure-windows
	@wineboot -i >/dev/null 2>&1; wineserver -w; \
	wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1; wineserver -w; \
	wineserver -p && trap 'wineserver -k' EXIT && \
	wine cmd /c exit && \
	cmake --build $(WIN_DIR)/omf -j $(JOBS) --target omf omf-tool $(WIN_TESTS) && \
	ctest --test-dir $(WIN_DIR)/omf --output-on-failure -j $(JOBS) --timeout $(WIN_TEST_TIMEOUT) --repeat until-pass:2
	@$(MAKE) --no-print-directory package-windows
	packaging/windows/installer_test.sh $(WIN_DIR)/omf-tool-$(OMF_VERSION)-windows-x86_64-setup.exe \
	  $(WIN_DIR)/installer-prefix

# omf-tool-<version>-windows-x86_64-setup.exe, the installer (NSIS), and
# omf-tool-<version>-windows-x86_64.zip for those who do not install:
# omf-tool.exe and omf.exe (static, stripped), the README for Windows
# (packaging/windows/README.txt) and the LICENSE.
# The installer also carries the icon and path_edit.exe, which edits the
# system PATH for it (not in the zip).
package-windows: build-windows
	rm -rf $(WIN_PACKAGE) && mkdir -p $(WIN_PACKAGE)/omf-tool
	x86_64-w64-mingw32-strip -o $(WIN_PACKAGE)/omf-tool/omf.exe $(WIN_DIR)/omf/omf.exe
	x86_64-w64-mingw32-strip -o $(WIN_PACKAGE)/omf-tool/omf-tool.exe $(WIN_DIR)/omf/omf-tool.exe
	sed 's/$$/\r/' packaging/windows/README.txt > $(WIN_PACKAGE)/omf-tool/README.txt
	sed 's/$$/\r/' LICENSE > $(WIN_PACKAGE)/omf-tool/LICENSE.txt
	cd $(WIN_PACKAGE) && rm -f ../omf-tool-$(OMF_VERSION)-windows-x86_64.zip && \
	  zip -qr ../omf-tool-$(OMF_VERSION)-windows-x86_64.zip omf-tool
	cp $(WIN_DIR)/omf/windows/omf-tool.ico $(WIN_PACKAGE)/omf-tool/
	x86_64-w64-mingw32-strip -o $(WIN_PACKAGE)/omf-tool/path_edit.exe $(WIN_DIR)/omf/path_edit.exe
	makensis -V2 -DVERSION=$(OMF_VERSION) -DSTAGE=$(abspath $(WIN_PACKAGE))/omf-tool \
	  -DOUTFILE=$(abspath $(WIN_DIR))/omf-tool-$(OMF_VERSION)-windows-x86_64-setup.exe packaging/windows/omf-tool.nsi
	@echo $(WIN_DIR)/omf-tool-$(OMF_VERSION)-windows-x86_64.zip
	@echo $(WIN_DIR)/omf-tool-$(OMF_VERSION)-windows-x86_64-setup.exe

# Pictures of the window and the item browser as Windows draws them, under
# Wine with a virtual X server: docs/screenshot-windows.png, docs/browser-windows.png.
screenshot-windows: export WINEPREFIX := $(abspath $(WIN_DIR))/wineprefix-screen
screenshot-windows: configure-windows
	@wineboot -i >/dev/null 2>&1; wineserver -w
	cmake --build $(WIN_DIR)/omf -j $(JOBS) --target gui_screenshot
	xvfb-run -a -s "-screen 0 1280x900x24" sh -c 'wine $(WIN_DIR)/omf/tests/gui_screenshot.exe \
	  docs/screenshot-windows.png docs/browser-windows.png; s=$$?; wineserver -k; exit $$s'
