#include "app/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// A short name of its own beside the target, so a target name near the length limit still
// leaves room for it.
std::string temporary_name(const char* name, uint32_t salt) {
    const char* slash = std::strrchr(name, '/');
    std::string path(name, slash ? static_cast<size_t>(slash - name + 1) : 0);
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    path += ".tritape-";
    for (int i = 0; i < 8; ++i) {
        path += digits[salt % 36];
        salt /= 36;
    }
    path += ".tmp";
    return path;
}

}  // namespace

int write_output_file(const TAPE_IMAGE& image, const char* name, IMAGE_WRITER writer) {
    std::random_device device;
    std::minstd_rand salts(
        device() ^
        static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string temporary;
    std::FILE* file = nullptr;
    int error = 0;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        temporary = temporary_name(name, static_cast<uint32_t>(salts()));
        errno = 0;
        // "x": never take over a file that is already there. A plain create gives the
        // permissions the user's umask allows.
        file = std::fopen(temporary.c_str(), "wbx");
        error = errno ? errno : EIO;
        if (!file && error != EEXIST) return error;
    }
    if (!file) return error;

    error = write_image_stream(image, file, writer);
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
    if (error == 0) {
        errno = 0;
        if (std::rename(temporary.c_str(), name) != 0) error = errno ? errno : EIO;
    }
    if (error != 0) std::remove(temporary.c_str());
    return error;
}
