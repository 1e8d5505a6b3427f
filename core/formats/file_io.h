#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/uio.h>
#include <utility>
#include <vector>

namespace velmora {

// The whole file in memory. Throws velmora_error("@ch_file_unavailable") when
// it cannot be opened or read.
std::vector<std::uint8_t> read_whole_file(const std::string& file_name);

// Writes `bytes` to a temporary file beside `file_name`, flushes it and renames
// it over the target, so a failed save never leaves half a file where the
// user's file was. Throws velmora_error("@ch_error") on failure.
void write_file_atomically(const std::string& file_name, std::span<const std::uint8_t> bytes);

// A whole file mapped read-only into memory, for readers of large files:
// mapping costs far less than reading into fresh memory. Falls back to
// reading when the file cannot be mapped. Throws like read_whole_file.
class tfile_view {
public:
    // `on_demand`: pages come in only where they are read, for readers that
    // look at a few records of a large file.
    enum class tpaging { whole, on_demand };
    explicit tfile_view(const std::string& file_name, tpaging paging = tpaging::whole);
    ~tfile_view();
    tfile_view(const tfile_view&) = delete;
    tfile_view& operator=(const tfile_view&) = delete;
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    operator std::span<const std::uint8_t>() const { return bytes_; }

private:
    std::span<const std::uint8_t> bytes_;
    void* mapping_ = nullptr;
    std::vector<std::uint8_t> copy_;
};

// Receives a file's bytes in order; `patch` rewrites bytes already written
// (lengths that are known only at the end).
class tbyte_sink {
public:
    virtual ~tbyte_sink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    virtual void patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    virtual std::uint64_t position() const = 0;
};

class tvector_sink : public tbyte_sink {
public:
    void write(std::span<const std::uint8_t> bytes) override { data.insert(data.end(), bytes.begin(), bytes.end()); }
    void patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    std::uint64_t position() const override { return data.size(); }
    std::vector<std::uint8_t> data;
};

// Streams into a temporary file beside the target; commit() flushes it to the
// disk and renames it over the target, so a power cut leaves the old file or
// the new one, whole. The temporary has no name where the file system allows
// (it vanishes with the process, however that ends); otherwise it is named
// beside the target and removed on SIGINT, SIGTERM and SIGHUP, and the first
// save into a folder removes the temporaries killed saves left there. A symbolic
// link is written through to its target; a replaced file keeps its permissions.
// Destroyed without commit, nothing of it remains. Throws velmora_error("@ch_error").
class tatomic_file_sink : public tbyte_sink {
public:
    enum class ttemporary { unnamed_where_possible, named };
    explicit tatomic_file_sink(const std::string& file_name, ttemporary temporary = ttemporary::unnamed_where_possible);
    ~tatomic_file_sink() override;
    tatomic_file_sink(const tatomic_file_sink&) = delete;
    tatomic_file_sink& operator=(const tatomic_file_sink&) = delete;
    void write(std::span<const std::uint8_t> bytes) override;
    void patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    std::uint64_t position() const override { return written_ + buffer_.size(); }
    void commit();

private:
    void flush();
    void write_all(const std::uint8_t* data, std::size_t size);
    void give_name();
    void forget_temporary();
    [[noreturn]] void fail(int error);
    std::string target_;
    std::string folder_;
    std::string temporary_; // empty while the file has no name
    int signal_slot_ = -1;  // where the signal handlers find the named temporary
    int fd_ = -1;
    unsigned new_file_mode_ = 0644; // what the umask gives a new file
    std::uint64_t written_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// The mark in the names of the temporaries saves write beside their targets.
inline constexpr std::string_view temporary_file_mark = ".velmora-";

// Owns an open file descriptor and closes it.
class tfd {
public:
    explicit tfd(int fd = -1) : fd_(fd) { }
    ~tfd();
    tfd(tfd&& other) noexcept : fd_(other.release()) { }
    tfd(const tfd&) = delete;
    tfd& operator=(const tfd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Reads exactly `size` bytes at `offset`; false when the file is shorter.
bool read_at(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset);

// Drops what a gathered read or write (readv, writev) has done from the front of `rows`.
void consume(std::vector<iovec>& rows, std::size_t& first, std::size_t done);

// Lower-cased extension with its dot (".jpg"), empty when there is none.
std::string lower_extension(const std::string& file_name);

} // namespace velmora
