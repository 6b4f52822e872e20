# The two commands: `make run` and `make test`. Both install what is missing first:
# `make run` what building and running need, `make test` the test tools as well.
# `make check` is the quick loop: the unit and page tests only.
# `make bench` measures the update machinery (see README, Performance).
BUILD_DIR ?= build
CMAKE_FLAGS ?=
# Tests run side by side, two for each core: most of a test's time is spent
# waiting (for a window, a server, a deadline); at one more than the cores, a
# run used less than half of the machine, and at three a core real-engine tests
# missed their waits.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
CTEST = cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS)

.PHONY: deps deps-test build build-tests run test check bench clean appimage release

deps:
	./scripts/install-deps.sh

deps-test:
	./scripts/install-deps.sh --test

# A new build folder builds the application without the tests; one that
# `make test` configured keeps them.
build: deps
	./scripts/configure.sh $(BUILD_DIR) app $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)

build-tests: deps-test
	./scripts/configure.sh $(BUILD_DIR) tests $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)

run: build
	./$(BUILD_DIR)/korvel-workspace

# Ends with the time the tests of each label took (ctest's label summary).
test: build-tests
	$(CTEST)

check: deps-test
	./scripts/configure.sh $(BUILD_DIR) tests $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) --target check_programs
	$(CTEST) -L '^(unit|pages)$$'

# The AppDir and the AppImage made from it, in $(BUILD_DIR)/appimage.
appimage: build
	packaging/appimage.sh --build-dir $(BUILD_DIR)

# make release VERSION=1.4.0 KEY=release.key [NOTES=notes.txt] [BASE_URL=https://...] [PUBKEY=...] [ENDPOINT=...]
release: deps-test
	packaging/release.sh --version "$(VERSION)" --key "$(KEY)" $(if $(NOTES),--notes "$(NOTES)") \
		$(if $(BASE_URL),--base-url "$(BASE_URL)") $(if $(PUBKEY),--pubkey "$(PUBKEY)") \
		$(if $(ENDPOINT),--endpoint "$(ENDPOINT)")

bench: build-tests
	cmake --build $(BUILD_DIR) --target bench

clean:
	rm -rf $(BUILD_DIR)
