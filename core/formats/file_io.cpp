/*
 * Reads and writes whole files for the formats. Reading copies a file into memory, or maps it and
 * falls back to a copy. Writing goes through tatomic_file_sink: bytes are buffered into a private
 * temporary beside the real target. commit gives it the replaced file's mode and owner, syncs it
 * and renames it over the target. A temporary left behind is removed by the destructor, by
 * handlers for ending signals, or, after an hour, by the next save into that folder in a later
 * run.
 */
#include "core/formats/file_io.h"

#include "core/document/error.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

std::vector<std::uint8_t> read_whole_file(const std::string& file_name)
{
    std::FILE* file = std::fopen(file_name.c_str(), "rb");
    if (!file)
        throw velmora_error("@ch_file_unavailable", file_name + ": " + std::strerror(errno));
    std::vector<std::uint8_t> data;
    // The size comes from seeking to the end. Any failure there, or a short read, throws after the
    // file is closed.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        data.resize(std::size_t(size));
        ok = std::fread(data.data(), 1, data.size(), file) == data.size();
    }
    std::fclose(file);
    if (!ok)
        throw velmora_error("@ch_file_unavailable", file_name + ": read failed");
    return data;
}

void write_file_atomically(const std::string& file_name, std::span<const std::uint8_t> bytes)
{
    tatomic_file_sink sink(file_name);
    sink.write(bytes);
    sink.commit();
}

tfile_view::tfile_view(const std::string& file_name, tpaging paging)
{
    const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info { };
    // Only a regular, non-empty file is mapped. Others, and a failed map, fall back to a copy,
    // which throws if the file cannot be read.
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        void* p = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ,
                         MAP_PRIVATE | (paging == tpaging::whole ? MAP_POPULATE : 0), fd, 0);
        if (p != MAP_FAILED) {
            mapping_ = p;
            bytes_ = {static_cast<const std::uint8_t*>(p), std::size_t(info.st_size)};
        }
    }
    // The mapping stays valid after the descriptor is closed.
    if (fd >= 0)
        ::close(fd);
    if (!mapping_) {
        copy_ = read_whole_file(file_name);
        bytes_ = copy_;
    }
}

tfile_view::~tfile_view()
{
    if (mapping_)
        ::munmap(mapping_, bytes_.size());
}

void tvector_sink::patch(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    // Overwrites bytes already written, so offset + size must not pass the end of data.
    std::copy(bytes.begin(), bytes.end(), data.begin() + std::ptrdiff_t(offset));
}

namespace {

namespace fs = std::filesystem;

// The file a save writes: a symbolic link is followed to the file it names,
// so the link itself stays.
fs::path written_file(const fs::path& file_name)
{
    fs::path target = file_name;
    std::error_code error;
    // At most 40 hops, so a link loop ends. A relative link is resolved from the folder of the
    // link that holds it.
    for (int hops = 0; hops < 40 && fs::is_symlink(target, error); ++hops) {
        const fs::path link = fs::read_symlink(target, error);
        if (error)
            break;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target;
}

// Named temporaries of the saves under way, where the signal handlers find them.
struct tsignal_slot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 holds a path
    char path[PATH_MAX];
};
// Up to sixteen saves at once can be cleaned up by signals; later ones get slot -1 and no cleanup.
std::array<tsignal_slot, 16> signal_slots;
// The signal handler reads state, so the atomic must not take a lock.
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void remove_temporaries_and_end(int signal)
{
    // Only slots in state 2 hold a complete path; unlink may be called from a signal handler,
    // unlike most library calls.
    for (tsignal_slot& slot : signal_slots)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
    // With the default action restored, raising the signal again ends the program as it would have
    // ended without the handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Signals a program has not taken for itself end it as before, without the
// temporaries.
void catch_ending_signals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction action { };
            // A signal that is ignored or already handled is left alone.
            if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler != SIG_DFL)
                continue;
            action.sa_handler = remove_temporaries_and_end;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;
            ::sigaction(signal, &action, nullptr);
        }
    });
}

int claim_signal_slot(const std::string& path)
{
    // The path and its terminator must fit in the slot.
    if (path.size() >= PATH_MAX)
        return -1;
    catch_ending_signals();
    for (std::size_t i = 0; i < signal_slots.size(); ++i) {
        int free = 0;
        // Taking a slot from 0 to 1 first keeps two threads off one slot, and the handler off a
        // half-copied path.
        if (signal_slots[i].state.compare_exchange_strong(free, 1)) {
            std::memcpy(signal_slots[i].path, path.c_str(), path.size() + 1);
            signal_slots[i].state.store(2);
            return int(i);
        }
    }
    return -1;
}

// Temporaries that saves killed beyond catching left in `folder`: ours by
// their mark and untouched for an hour (a save under way keeps writing to
// its own). Each folder is looked through once a run.
void remove_stale_temporaries(const fs::path& folder)
{
    static std::mutex mutex;
    static std::set<std::string> looked_through;
    {
        const std::lock_guard lock(mutex);
        // Keyed by absolute path, so different spellings of one folder count once.
        if (!looked_through.insert(fs::absolute(folder).string()).second)
            return;
    }
    const auto limit = fs::file_time_type::clock::now() - std::chrono::hours(1);
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // Only hidden names that carry the temporary mark are candidates, the shape
        // create_named_temporary makes.
        if (name.front() != '.' || name.find(temporary_file_mark) == std::string::npos)
            continue;
        std::error_code ignored;
        if (entry->is_regular_file(ignored) && entry->last_write_time(ignored) < limit)
            fs::remove(entry->path(), ignored);
    }
}

// Runs `create` on fresh temporary names beside `target` until one is free.
template <typename Create> std::string create_named_temporary(const fs::path& target, Create create)
{
    thread_local std::minstd_rand random(std::random_device{}());
    static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Names are . plus the target name and the mark, then six random letters or digits, hidden
    // beside the target.
    const std::string stem =
        (target.parent_path() / ("." + target.filename().string() + std::string(temporary_file_mark))).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 6; ++i)
            name += letters[random() % letters.size()];
        if (create(name))
            return name;
        // Only a name clash is retried, up to 100 times. Any other error ends the search with
        // errno still set, and an empty name is returned.
        if (errno != EEXIST)
            break;
    }
    return {};
}

// The rename reaches the disk with the folder (some file systems cannot sync one).
void sync_folder(const std::string& folder)
{
    // Errors are ignored here, because the rename has already happened.
    const tfd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

} // namespace

tatomic_file_sink::tatomic_file_sink(const std::string& file_name, ttemporary temporary)
{
    // A save through a symbolic link replaces the file it names.
    const fs::path target = written_file(file_name);
    target_ = target.string();
    // A bare file name means the current folder.
    folder_ = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    remove_stale_temporaries(folder_);
    // Created as any new file would be, to learn the mode the user's umask
    // gives; private until it is complete.
    if (temporary == ttemporary::unnamed_where_possible)
        fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        temporary_ = create_named_temporary(fs::path(folder_) / target.filename(), [this](const std::string& name) {
            // O_EXCL makes a taken name fail with EEXIST, which drives the retry.
            fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            return fd_ >= 0;
        });
        if (fd_ < 0)
            throw velmora_error("@ch_error", file_name + ": " + std::strerror(errno));
        signal_slot_ = claim_signal_slot(temporary_);
    }
    struct stat created { };
    // The mode the umask gave is read first, then the file is narrowed to owner-only until commit.
    if (::fstat(fd_, &created) != 0 || ::fchmod(fd_, 0600) != 0) {
        const int error = errno;
        forget_temporary();
        ::close(std::exchange(fd_, -1));
        throw velmora_error("@ch_error", file_name + ": " + std::strerror(error));
    }
    new_file_mode_ = created.st_mode & 07777;
    // The reserved capacity is the threshold write uses to decide between buffering and flushing.
    buffer_.reserve(std::size_t(1) << 20);
}

tatomic_file_sink::~tatomic_file_sink()
{
    if (fd_ >= 0)
        ::close(fd_);
    forget_temporary();
}

void tatomic_file_sink::forget_temporary()
{
    // Unlinks a temporary that still has a name and frees its signal slot; a second call does
    // nothing.
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
    if (signal_slot_ >= 0)
        signal_slots[std::size_t(signal_slot_)].state.store(0);
    signal_slot_ = -1;
}

void tatomic_file_sink::fail(int error)
{
    throw velmora_error("@ch_error", target_ + ": " + std::strerror(error));
}

void tatomic_file_sink::write_all(const std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is reported as ENOSPC, so the loop cannot spin forever.
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC);
        done += std::size_t(n);
    }
    // written_ counts bytes already handed to the file, not those still buffered.
    written_ += size;
}

void tatomic_file_sink::flush()
{
    write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void tatomic_file_sink::write(std::span<const std::uint8_t> bytes)
{
    // With the 1 MiB capacity, 900 KiB buffered plus a 200 KiB write flushes first and then
    // buffers the 200 KiB; a write of 1 MiB or more goes out directly.
    if (buffer_.size() + bytes.size() > buffer_.capacity())
        flush();
    if (bytes.size() >= buffer_.capacity())
        write_all(bytes.data(), bytes.size());
    else
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void tatomic_file_sink::patch(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    // A range wholly inside the unflushed buffer is edited in memory. Otherwise everything is
    // flushed first, so pwrite lands on bytes already in the file.
    if (offset >= written_ && offset + bytes.size() <= written_ + buffer_.size()) {
        std::copy(bytes.begin(), bytes.end(), buffer_.begin() + std::ptrdiff_t(offset - written_));
        return;
    }
    flush();
    // pwrite leaves the file offset alone, so later writes still append; a short write counts as
    // failure.
    if (::pwrite(fd_, bytes.data(), bytes.size(), off_t(offset)) != ssize_t(bytes.size()))
        fail(errno);
}

// An unnamed temporary gets its name beside the target just before the rename.
void tatomic_file_sink::give_name()
{
    if (!temporary_.empty())
        return;
    // The /proc path with AT_SYMLINK_FOLLOW lets linkat give the open, unnamed file a name.
    const std::string unnamed = "/proc/self/fd/" + std::to_string(fd_);
    temporary_ = create_named_temporary(target_, [&unnamed](const std::string& name) {
        return ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    if (temporary_.empty())
        fail(errno);
    signal_slot_ = claim_signal_slot(temporary_);
}

void tatomic_file_sink::commit()
{
    flush();
    // A file replaced keeps its permissions, and its owner where we may give it.
    struct stat replaced { };
    mode_t mode = new_file_mode_;
    // Without an existing target, the umask-derived mode from creation is kept.
    if (::stat(target_.c_str(), &replaced) == 0) {
        mode = replaced.st_mode & 07777;
        if (::fchown(fd_, replaced.st_uid, replaced.st_gid) != 0) {
            // Not ours to give: the file stays the saver's.
        }
    }
    // Data is synced before the rename, so the name never points at an incomplete file.
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0)
        fail(errno);
    give_name();
    // rename replaces the target in one step, so readers see either the old file or the new one.
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail(errno);
    // Cleared first so forget_temporary frees the signal slot without unlinking the file that now
    // has the target's name.
    temporary_.clear();
    forget_temporary();
    ::close(std::exchange(fd_, -1));
    sync_folder(folder_);
}

std::string lower_extension(const std::string& file_name)
{
    // Keeps the dot and lowercases ASCII, so "A/B.PNG" gives ".png", and a name without an
    // extension gives an empty string.
    std::string ext = std::filesystem::path(file_name).extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

tfd::~tfd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool read_at(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        // Retries on EINTR and on short reads; returns false on an error or when the file ends
        // first.
        const ssize_t n = ::pread(fd, out, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

// Advances an iovec list past `done` bytes after a partial vectored write. Lengths 4 and 6 with
// done 7 leave first at 1, with that entry starting 3 bytes in and a length of 3.
void consume(std::vector<iovec>& rows, std::size_t& first, std::size_t done)
{
    while (first < rows.size() && done >= rows[first].iov_len)
        done -= rows[first++].iov_len;
    if (first < rows.size() && done > 0) {
        rows[first].iov_base = static_cast<std::uint8_t*>(rows[first].iov_base) + done;
        rows[first].iov_len -= done;
    }
}

} // namespace velmora
