#include "tools/modhost/lv2/bundle_writing.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/modhost/lv2/bundle_contents.h"

namespace modhost::lv2 {

namespace {

volatile sig_atomic_t stopRequested = 0;

void noteStop(int) {
    stopRequested = 1;
}

// While a bundle is written, SIGINT and SIGTERM only ask it to stop, which it does between two
// files (or in a blocking read, which they interrupt), after removing what it wrote.
class StopRequests {
  public:
    StopRequests() {
        // Cleared before the handlers go in, so that a stop arriving right after sigaction is not
        // wiped out.
        stopRequested = 0;
        struct sigaction stop {};
        stop.sa_handler = &noteStop;  // no SA_RESTART: a blocking open or read returns EINTR
        sigemptyset(&stop.sa_mask);
        for (size_t k = 0; k < 2; ++k) {
            sigaction(kSignals[k], nullptr, &before_[k]);
            // A signal that was ignored when the command started, as a shell may do with SIGINT
            // for background jobs, stays ignored.
            if (before_[k].sa_handler != SIG_IGN) {
                sigaction(kSignals[k], &stop, nullptr);
            }
        }
    }
    ~StopRequests() {
        for (size_t k = 0; k < 2; ++k) {
            sigaction(kSignals[k], &before_[k], nullptr);
        }
    }
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

  private:
    static constexpr int kSignals[2] = {SIGINT, SIGTERM};
    struct sigaction before_[2]{};
};

// Held over the renames that swap the bundles in, which go together or not at all.
class StopsHeld {
  public:
    StopsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigprocmask(SIG_BLOCK, &stops, &before_);
    }
    // A stop that came while blocked is delivered here, to noteStop, as StopRequests is still
    // alive. By then swapIn has its result, and a successful one is reported as written.
    ~StopsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

  private:
    sigset_t before_{};
};

std::string failure(const std::string& path, const char* what) {
    // Words the current errno, so clean-up that may change it, such as close(source) in copyFile,
    // comes after this call.
    return path + ": " + what + ": " + std::strerror(errno);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Whether what stands at `bundle` may be replaced: nothing, an empty folder, or a bundle with
// the bridge's plug-in or a module file in it.
bool replaceable(const std::string& bundle, bool* exists, std::string* error) {
    struct stat status {};
    // lstat, so that a symbolic link at the bundle's place is refused as no folder instead of
    // being followed.
    if (lstat(bundle.c_str(), &status) != 0) {
        *exists = false;
        if (errno == ENOENT) {
            return true;
        }
        *error = failure(bundle, "cannot be read");
        return false;
    }
    *exists = true;
    bool ours = S_ISDIR(status.st_mode);
    if (ours) {
        DIR* folder = opendir(bundle.c_str());
        if (folder == nullptr) {
            *error = failure(bundle, "cannot be read");
            return false;
        }
        bool empty = true;
        bool bridged = false;
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            empty = false;
            bridged = bridged || name == kPluginFileName ||
                      (name.size() > 7 && name.compare(name.size() - 7, 7, ".module") == 0);
        }
        closedir(folder);
        ours = empty || bridged;
    }
    if (!ours) {
        *error = bundle +
                 " is no bundle of this command's: left as it is (--bundle NAME chooses "
                 "another)";
        return false;
    }
    return true;
}

// The folder the bundle goes in, made when only it is missing; `made` says so.
bool folderReady(const std::string& folder, bool* made, std::string* error) {
    *made = false;
    struct stat status {};
    if (stat(folder.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            // stat succeeded and left no error to report, so errno is set for failure to word.
            errno = ENOTDIR;
            *error = failure(folder, "cannot install there");
            return false;
        }
        return true;
    }
    if (errno != ENOENT) {
        *error = failure(folder, "cannot install there");
        return false;
    }
    if (mkdir(folder.c_str(), 0755) != 0) {
        *error = failure(folder, "cannot be made");
        return false;
    }
    *made = true;
    return true;
}

bool writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        // write may take only part: after 40000 of 65536 bytes, the loop goes on with the other
        // 25536. With size 0 nothing is written and the result is true, which empty texts and
        // copyFile's last pass rely on.
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR && stopRequested == 0) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

int createFile(const std::string& path, bool executable) {
    // O_EXCL makes a file name listed twice a failure instead of an overwrite. Until fchmod sets
    // the final mode, the file is open to its owner only.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The mode whatever the umask, so that a reinstall gives the same bundle.
    if (fd >= 0 && fchmod(fd, executable ? 0755 : 0644) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool writeText(const std::string& path, const std::string& text, std::string* error) {
    const int fd = createFile(path, false);
    if (fd < 0) {
        *error = failure(path, "cannot be written");
        return false;
    }
    const bool written = writeAll(fd, text.data(), text.size());
    // close stands first so that it runs after a failed write too; it can itself report a write
    // error.
    if (close(fd) != 0 || !written) {
        *error = failure(path, "cannot be written");
        return false;
    }
    return true;
}

bool copyFile(const BundleCopy& copy, const std::string& path, std::string* error) {
    int source = -1;
    // Opening can block, for instance on a FIFO; a signal breaks it off, and it is tried again
    // unless a stop was requested.
    do {
        source = open(copy.source.c_str(), O_RDONLY | O_CLOEXEC);
    } while (source < 0 && errno == EINTR && stopRequested == 0);
    if (source < 0) {
        *error = stopRequested != 0 ? "" : failure(copy.source, "cannot be read");
        return false;
    }
    const int target = createFile(path, copy.executable);
    if (target < 0) {
        *error = failure(path, "cannot be written");
        close(source);
        return false;
    }
    char buffer[1 << 16];
    bool done = false;
    *error = "";
    while (!done && stopRequested == 0) {
        const ssize_t got = read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = failure(copy.source, "cannot be read");
            break;
        }
        // A read of 0 bytes is the end of the source, so done stays false when a failure or a stop
        // ends the loop earlier.
        done = got == 0;
        if (!writeAll(target, buffer, static_cast<size_t>(got))) {
            *error = failure(path, "cannot be written");
            break;
        }
    }
    close(source);
    // The target is closed in any case, but its error counts only when the copy had succeeded
    // until then, so an earlier message is kept.
    if (close(target) != 0 && done) {
        *error = failure(path, "cannot be written");
        done = false;
    }
    return done && stopRequested == 0;
}

// Makes the subfolders a file name inside the bundle needs ("lib/").
bool subfolders(const std::string& root, const std::string& name, std::string* error) {
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        // For "lib/x.so" this makes ROOT/lib; a name without a slash makes nothing. EEXIST is
        // expected from the second library on.
        const std::string folder = root + "/" + name.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = failure(folder, "cannot be made");
            return false;
        }
        chmod(folder.c_str(), 0755);
    }
    return true;
}

// Every file into `root`; false at the first failure or stop.
bool fill(const std::string& root, const BundleFiles& files, std::string* error) {
    for (const BundleText& text : files.texts) {
        if (stopRequested != 0 || !subfolders(root, text.name, error) ||
            !writeText(root + "/" + text.name, text.text, error)) {
            return false;
        }
    }
    for (const BundleCopy& copy : files.copies) {
        if (stopRequested != 0 || !subfolders(root, copy.name, error) ||
            !copyFile(copy, root + "/" + copy.name, error)) {
            return false;
        }
    }
    // mkdtemp made it for its owner only.
    if (chmod(root.c_str(), 0755) != 0) {
        *error = failure(root, "cannot be made readable");
        return false;
    }
    return stopRequested == 0;
}

// The written folder in place of the old bundle: swapped in one step where the file system
// can, else the old one renamed away first (and back when the new one cannot follow). What was
// replaced is removed.
bool swapIn(const std::string& written, const std::string& bundle, bool exists,
            std::string* error) {
    const StopsHeld held;
    if (!exists) {
        if (rename(written.c_str(), bundle.c_str()) != 0) {
            *error = failure(bundle, "cannot be put in place");
            return false;
        }
        return true;
    }
    // The exchange is atomic, so a host finds either the old bundle or the new one. Afterwards the
    // temporary name holds the old bundle, which is what gets removed.
    if (renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) == 0) {
        removeTree(written);
        return true;
    }
    std::string away = written + ".old";
    if (rename(bundle.c_str(), away.c_str()) != 0) {
        *error = failure(bundle, "cannot be replaced");
        return false;
    }
    if (rename(written.c_str(), bundle.c_str()) != 0) {
        *error = failure(bundle, "cannot be put in place");
        // The bundle's place is empty at this point, so the old bundle is moved back before the
        // failure is returned.
        rename(away.c_str(), bundle.c_str());
        return false;
    }
    removeTree(away);
    return true;
}

// A hidden name beside the bundle, free: made as an empty folder, which a rename may replace.
bool besideBundle(const std::string& folder, const std::string& bundle, std::string* temporary,
                  std::string* error) {
    const std::string name = bundle.substr(folder.size() + (folder == "/" ? 0 : 1));
    *temporary = folder + "/." + name + ".XXXXXX";
    if (mkdtemp(&(*temporary)[0]) == nullptr) {
        *error = failure(folder, "cannot be written in");
        return false;
    }
    return true;
}

}  // namespace

WriteOutcome writeBundle(const std::string& bundle, const BundleFiles& files, std::string* error) {
    const StopRequests stops;
    const std::string folder = folderOf(bundle);
    bool made = false;
    bool exists = false;
    if (!folderReady(folder, &made, error)) {
        return WriteOutcome::failed;
    }
    if (!replaceable(bundle, &exists, error)) {
        return WriteOutcome::failed;
    }
    std::string temporary;
    if (!besideBundle(folder, bundle, &temporary, error)) {
        if (made) {
            rmdir(folder.c_str());
        }
        return WriteOutcome::failed;
    }
    const bool filled = fill(temporary, files, error);
    if (filled && stopRequested == 0 && swapIn(temporary, bundle, exists, error)) {
        return WriteOutcome::written;
    }
    removeTree(temporary);
    if (made) {
        rmdir(folder.c_str());
    }
    return stopRequested != 0 ? WriteOutcome::interrupted : WriteOutcome::failed;
}

bool removeBundle(const std::string& bundle, std::string* error) {
    bool exists = false;
    if (!replaceable(bundle, &exists, error)) {
        return false;
    }
    const std::string folder = folderOf(bundle);
    std::string away;
    if (!besideBundle(folder, bundle, &away, error)) {
        return false;
    }
    // Held until what was renamed away is gone too: an interrupt leaves no hidden folder.
    const StopsHeld held;
    if (rename(bundle.c_str(), away.c_str()) != 0) {
        *error = failure(bundle, "cannot be removed");
        rmdir(away.c_str());
        return false;
    }
    removeTree(away);
    return true;
}

}  // namespace modhost::lv2
