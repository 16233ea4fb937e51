// A scratch folder and running a program with an argument vector, no shell in between.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace tf::test {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct ProcessResult {
    int exit_code = -1;  // -1 when it could not start or did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up on PATH) with no shell in between, in `cwd` when not empty,
// capturing its standard output and error. `env`, when given, is the whole environment
// ("NAME=value" entries) of the program instead of ours.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& cwd = {},
                          const std::vector<std::string>* env = nullptr);

void write_file(const std::filesystem::path& path, const std::string& data);

// Makes an existing folder read-only for as long as it lives: as root (whom file modes do not
// stop) through a read-only bind mount of the folder onto itself, else by its mode (0555).
// `ok()` is false, with the reason in `why()`, when neither works here; tests then skip.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& dir);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
    bool mounted_ = false;
    std::string why_;
};

// Makes an existing file read-only for as long as it lives while its folder stays writable:
// a read-only bind mount of the file onto itself, so that not even root can write it. Needs
// root: `ok()` is false, with the reason in `why()`, when it cannot be mounted here; tests
// then skip.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& file);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }

private:
    std::filesystem::path file_;
    bool ok_ = false;
    bool mounted_ = false;
    std::string why_;
};

// A small filesystem (a tmpfs of `bytes`) mounted over an existing folder for as long as it
// lives, so that a test can fill the disk under a real store or settings file. Needs root:
// `ok()` is false, with the reason in `why()`, when it cannot be mounted here; tests then
// skip. The folder's earlier contents are hidden while it is mounted.
class SmallFilesystem {
public:
    SmallFilesystem(const std::filesystem::path& dir, std::size_t bytes);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    // Writes the file "filler" at its top until no byte is left; false when the writes
    // stopped for another reason than a full disk.
    bool fill();
    // Removes the filler: there is room again.
    void make_room();

private:
    std::filesystem::path dir_;
    bool ok_ = false;
    std::string why_;
};

}  // namespace tf::test
