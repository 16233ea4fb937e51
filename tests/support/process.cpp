/*
 * Runs programs for tests and makes folders, files and disks fail on demand. run_process() sends
 * the child's output to files in a ScratchDir and reads them back once the child has ended. The
 * mount guards share one pattern: the constructor returns at the first failure with the reason in
 * why_, and sets ok_ as its last step. Their destructors undo what was really mounted, so a guard
 * must go before the folder it covers is removed.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace tf::test {

ScratchDir::ScratchDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("tf-test-" + std::to_string(rd()));
        std::error_code ec;
        // A name already taken gives false here, so a folder that belongs to another process is
        // not adopted; the loop draws another number.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            break;
        }
    }
}

ScratchDir::~ScratchDir() {
    // With an error code remove_all does not throw for a file it cannot remove, which matters in a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& cwd,
                          const std::vector<std::string>* env) {
    ProcessResult result;
    ScratchDir tmp;
    // Files take any amount of output. With pipes, a child that fills one would block while we sit
    // in waitpid() without reading.
    const auto out_path = tmp / "out";
    const auto err_path = tmp / "err";
    std::vector<char*> args;
    // The pointers lead into the caller's strings, which outlive the spawn; the cast only meets
    // the char* signature.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    if (env) {
        for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Actions run in the order they were added: the output files are open before the child changes
    // folder, and a relative argv[0] with a slash in it is resolved from `cwd`.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int rc =
        posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return result;
    int status = 0;
    // A signal can interrupt the wait. Giving up then would leave status at 0, which reads as an
    // exit with code 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal keeps the -1, and its output up to then is still returned.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

void write_file(const std::filesystem::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

ReadOnlyFolder::ReadOnlyFolder(const std::filesystem::path& dir) : dir_(dir) {
    if (::geteuid() == 0) {
        // Binding the folder onto itself gives it a mount of its own, so the read-only flag below
        // applies to this folder alone and not to the whole filesystem.
        if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            why_ =
                std::string("as root, a bind mount is needed and failed: ") + std::strerror(errno);
            return;
        }
        // Set before the remount, so that the destructor also detaches a bind mount that could not
        // be made read-only.
        mounted_ = true;
        // A plain bind ignores MS_RDONLY, hence this second call to change the flag on the new
        // mount.
        if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
            0) {
            why_ = std::string("as root, a read-only remount is needed and failed: ") +
                   std::strerror(errno);
            return;
        }
    } else if (::chmod(dir.c_str(), 0555) != 0) {
        why_ = std::string("chmod failed: ") + std::strerror(errno);
        return;
    }
    // Proof: a file cannot be made there.
    const auto probe = dir / ".write-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        why_ = "the folder can still be written";
        return;
    }
    ok_ = true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    // MNT_DETACH takes the mount out of the tree at once, even when a file on it is still open.
    if (mounted_) {
        ::umount2(dir_.c_str(), MNT_DETACH);
    } else if (::geteuid() != 0) {
        ::chmod(dir_.c_str(), 0700);
    }
}

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& file) : file_(file) {
    if (::geteuid() != 0) {
        why_ = "a read-only bind mount of a file needs root";
        return;
    }
    if (::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why_ = std::string("a bind mount of the file failed: ") + std::strerror(errno);
        return;
    }
    // From here the destructor has a mount to detach, whether or not the remount succeeds.
    mounted_ = true;
    if (::mount(nullptr, file.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        why_ = std::string("a read-only remount of the file failed: ") + std::strerror(errno);
        return;
    }
    // Proof: the file cannot be opened for writing.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        why_ = "the file can still be written";
        return;
    }
    ok_ = true;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (mounted_) ::umount2(file_.c_str(), MNT_DETACH);
}

SmallFilesystem::SmallFilesystem(const std::filesystem::path& dir, std::size_t bytes) : dir_(dir) {
    if (::geteuid() != 0) {
        why_ = "a small tmpfs to fill needs root to mount it";
        return;
    }
    // tmpfs counts whole pages: with pages of 4096 bytes a size of 100000 is rounded up to 25
    // pages, 102400 bytes.
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        return;
    }
    ok_ = true;
}

SmallFilesystem::~SmallFilesystem() {
    // The mount is the constructor's last step that can fail, so ok_ also tells whether there is
    // something to detach.
    if (ok_) ::umount2(dir_.c_str(), MNT_DETACH);
}

bool SmallFilesystem::fill() {
    const auto path = dir_ / "filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    // Whole blocks, then single bytes, so that not even a partial block is left.
    for (std::size_t size : {block.size(), std::size_t{1}}) {
        // A short write is still progress and the loop goes on; only a failed write ends it.
        while (::write(fd, block.data(), size) > 0) {
        }
    }
    // errno comes from the last single-byte write and is saved here because close() may change it.
    const int err = errno;
    ::close(fd);
    return err == ENOSPC;
}

void SmallFilesystem::make_room() {
    std::error_code ec;
    std::filesystem::remove(dir_ / "filler", ec);
}

}  // namespace tf::test
