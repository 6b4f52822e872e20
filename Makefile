# The two commands: `make run` and `make test`. Both install what is missing first.
# `make bench` measures the update machinery (see README, Performance).
BUILD_DIR ?= build
CMAKE_FLAGS ?=

.PHONY: deps build run test bench clean appimage release

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)

run: build
	./$(BUILD_DIR)/korvel-workspace

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure

# The AppDir and the AppImage made from it, in $(BUILD_DIR)/appimage.
appimage: build
	packaging/appimage.sh --build-dir $(BUILD_DIR)

# make release VERSION=1.4.0 KEY=release.key [NOTES=notes.txt] [BASE_URL=https://...] [PUBKEY=...] [ENDPOINT=...]
release: deps
	packaging/release.sh --version "$(VERSION)" --key "$(KEY)" $(if $(NOTES),--notes "$(NOTES)") \
		$(if $(BASE_URL),--base-url "$(BASE_URL)") $(if $(PUBKEY),--pubkey "$(PUBKEY)") \
		$(if $(ENDPOINT),--endpoint "$(ENDPOINT)")

bench: build
	cmake --build $(BUILD_DIR) --target bench

clean:
	rm -rf $(BUILD_DIR)
