// Sections that AppImage tools find by name and fill in after the build: the
// update information, a signature of the file and the key that made it.
// Zero-filled until then.

__attribute__((section(".upd_info"), used)) const char update_information[1024] = {};
__attribute__((section(".sha256_sig"), used)) const char signature[1024] = {};
__attribute__((section(".sig_key"), used)) const char signature_key[8192] = {};
