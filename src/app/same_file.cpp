#include "app/same_file.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/output_file.h"

namespace {

// What a name stands for: a file that is there, a place where one would be made, or nothing
// that can clash (a read that is not there, a name that cannot be written).
struct FileIdentity {
    enum Kind { NONE, EXISTING, NEW } kind = NONE;
    struct stat st;    // of the file, or of the folder a new one would be made in
    std::string name;  // a new file's name in that folder
};

FileIdentity read_identity(const char* name) {
    FileIdentity identity;
    if (stat(name, &identity.st) == 0) identity.kind = FileIdentity::EXISTING;
    return identity;
}

// Where writing the name puts the bytes: links are followed as the writer follows them.
FileIdentity written_identity(const char* name) {
    FileIdentity identity;
    OutputTarget target{};
    if (find_output_target(name, target) != 0) return identity;
    if (target.exists) {
        // The writer follows every link; stat does too, and tells where they lead.
        if (stat(target.path.c_str(), &identity.st) == 0) identity.kind = FileIdentity::EXISTING;
        return identity;
    }
    const size_t slash = target.path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.path.substr(0, slash + 1);
    if (stat(folder.c_str(), &identity.st) != 0) return identity;
    identity.kind = FileIdentity::NEW;
    identity.name = target.path.substr(slash == std::string::npos ? 0 : slash + 1);
    return identity;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    if (a.kind == FileIdentity::NONE || a.kind != b.kind) return false;
    const bool same_node = a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
    if (a.kind == FileIdentity::NEW) return same_node && a.name == b.name;
    if (S_ISCHR(a.st.st_mode) && S_ISCHR(b.st.st_mode)) return false;
    if (S_ISBLK(a.st.st_mode) && S_ISBLK(b.st.st_mode) && a.st.st_rdev == b.st.st_rdev) {
        return true;
    }
    return same_node;
}

}  // namespace

int first_written_clash(const char* const* reads, int read_count, const char* const* written,
                        int written_count) {
    std::vector<FileIdentity> taken;
    for (int i = 0; i < read_count; ++i)
        taken.push_back(read_identity(reads[i]));
    for (int i = 0; i < written_count; ++i) {
        const FileIdentity identity = written_identity(written[i]);
        for (const FileIdentity& other : taken) {
            if (same_file(identity, other)) return i;
        }
        taken.push_back(identity);
    }
    return -1;
}
