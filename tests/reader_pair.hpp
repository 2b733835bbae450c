// The readers of rampsum's values side by side, for the differential test
// and the fuzz target: the scanf reader of 1.2.0, the block reader, and the
// block reader with its parsing in threads, each on the same bytes through
// a stream that can fail with EIO at a chosen offset, and what each made of
// them.
#pragma once

#include "rampsum/block_reader.hpp"
#include "rampsum/read_in_threads.hpp"
#include "scanf_reader.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace reader_pair {

using grammar::Read;

// What a reader made of an input.
struct Result {
    Read read = Read::ok;
    int error = 0;
    std::int64_t index = 0; // for Read::out_of_range
    std::vector<std::int64_t> values;
    std::int64_t zeros = 0;
    // What the next reader of the input would get, where that can be seen
    // (the scanf reader, a file) and the reading did not fail: -1 elsewhere,
    // and then not compared.  The scanf reader leaves the byte that ends
    // the last read, which the block reader takes when it is whitespace,
    // as oddrank's reader does.
    std::int64_t left = -1;

    bool operator==(const Result &o) const
    {
        return read == o.read && error == o.error && index == o.index && values == o.values &&
               zeros == o.zeros && (left < 0 || o.left < 0 || left == o.left);
    }
};

constexpr std::size_t no_error = std::string::npos;

// An in-memory input whose read fails with EIO once it reaches `fail_at`,
// given out at most `chunk` bytes a read.
struct Input {
    std::string bytes;
    std::size_t fail_at = no_error;
    std::size_t chunk = 1 << 20;
    std::size_t at = 0;
};

inline ssize_t read_input(void *cookie, char *buffer, std::size_t size)
{
    Input &in = *static_cast<Input *>(cookie);
    if (in.at == in.fail_at) {
        errno = EIO;
        return -1;
    }
    const std::size_t stop = std::min(in.bytes.size(), in.fail_at);
    const std::size_t n = std::min({size, in.chunk, stop - in.at});
    std::copy_n(in.bytes.data() + in.at, n, buffer);
    in.at += n;
    return static_cast<ssize_t>(n);
}

// A stream without a descriptor over `in`.
inline std::FILE *open_input(Input &in)
{
    return fopencookie(&in, "r", cookie_io_functions_t{read_input, nullptr, nullptr, nullptr});
}

template <typename ReadValues> Result collect(std::int64_t n, ReadValues read_values)
{
    Result r;
    std::vector<std::int64_t> slots(static_cast<std::size_t>(n));
    std::int64_t stored = 0;
    const grammar::Got got = read_values(slots.data(), stored, r.index);
    r.read = got.read;
    r.error = got.error;
    if (r.read == Read::ok)
        r.values.assign(slots.begin(), slots.begin() + stored);
    r.zeros = n - stored;
    if (r.read != Read::out_of_range)
        r.index = 0;
    if (r.read != Read::ok)
        r.zeros = 0;
    return r;
}

inline Result by_scanf(const std::string &bytes, std::int64_t n, std::size_t fail_at = no_error)
{
    Input input{bytes, fail_at};
    std::FILE *in = open_input(input);
    Result r = collect(n, [in, n](std::int64_t *slots, std::int64_t &stored, std::int64_t &index) {
        return scanf_reader::read_values(in, slots, n, stored, index);
    });
    if (fail_at == no_error && r.read != Read::error) {
        const int first = std::getc(in);
        r.left = first == EOF ? 0 : 1;
        while (std::getc(in) != EOF)
            ++r.left;
        if (n > 0 && grammar::is_space(first))
            --r.left;
    }
    std::fclose(in);
    // The one place the block reader differs, a fault of the scanf reader:
    // when the read that would end a value outside 64 bits failed, scanf's
    // conversion had overwritten the read's errno with ERANGE, and 1.2.0
    // said "read error: Numerical result out of range".  The input's reads
    // fail with EIO.
    if (r.read == Read::error && r.error == ERANGE)
        r.error = EIO;
    return r;
}

// With `jobs` threads parsing when jobs > 0.
inline Result by_blocks(std::FILE *in, std::int64_t n, std::size_t block, unsigned jobs = 0)
{
    // What a buffer held before is no value: its start, where the reader
    // begins, holds a signed number (all of it but for rampsum's block,
    // which would slow the fuzz target down).
    std::vector<char> buffer(block + block_reader::padding);
    for (std::size_t i = 0; i < buffer.size() && i < 4096; ++i)
        buffer[i] = "-123456789"[i % 10];
    block_reader::Reader reader = block_reader::reader(in, buffer.data(), block);
    return collect(n, [&reader, n, jobs](std::int64_t *slots, std::int64_t &stored, std::int64_t &index) {
        if (jobs > 0)
            return read_in_threads::read_values(reader, slots, n, stored, index, jobs);
        // As rampsum gives back what one thread read past the end.
        const grammar::Got got = block_reader::read_values(reader, slots, n, stored, index);
        block_reader::give_back(reader, block_reader::unread(reader));
        return got;
    });
}

// Through fread, the input given out `chunk` bytes a read.
inline Result by_blocks(const std::string &bytes, std::int64_t n, std::size_t block,
                        std::size_t fail_at = no_error, std::size_t chunk = 1 << 20, unsigned jobs = 0)
{
    Input input{bytes, fail_at, chunk};
    std::FILE *in = open_input(input);
    const Result r = by_blocks(in, n, block, jobs);
    std::fclose(in);
    return r;
}

// Through read(2), from a file.
inline Result by_blocks_from_file(const std::string &bytes, std::int64_t n, std::size_t block,
                                  unsigned jobs = 0)
{
    std::FILE *in = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), in);
    std::fflush(in);
    std::rewind(in);
    Result r = by_blocks(in, n, block, jobs);
    if (r.read != Read::error)
        r.left = static_cast<std::int64_t>(bytes.size()) - lseek(fileno(in), 0, SEEK_CUR);
    std::fclose(in);
    return r;
}

// The threaded reader through read(2) from a pipe that is given `chunk`
// bytes at a time, each once the reader has taken the last, so that it
// finds the pipe empty again and again, as with a slow writer.
inline Result by_threads_from_pipe(const std::string &bytes, std::int64_t n, std::size_t block, unsigned jobs,
                                   std::size_t chunk)
{
    int ends[2];
    if (pipe(ends) != 0)
        std::abort();
    std::atomic<bool> done{false};
    std::thread writer([&bytes, &ends, &done, chunk] {
        for (std::size_t at = 0; at < bytes.size() && !done; at += chunk) {
            const std::size_t size = std::min(chunk, bytes.size() - at);
            if (write(ends[1], bytes.data() + at, size) != static_cast<ssize_t>(size))
                break;
            int left = 1;
            while (!done && ioctl(ends[0], FIONREAD, &left) == 0 && left > 0)
                std::this_thread::yield();
        }
        close(ends[1]);
    });
    std::FILE *in = fdopen(ends[0], "r");
    const Result r = by_blocks(in, n, block, jobs);
    done = true;
    writer.join();
    std::fclose(in);
    return r;
}

// The threaded reader, `jobs` threads parsing, through fread.
inline Result by_threads(const std::string &bytes, std::int64_t n, std::size_t block, unsigned jobs,
                         std::size_t fail_at = no_error, std::size_t chunk = 1 << 20)
{
    return by_blocks(bytes, n, block, fail_at, chunk, jobs);
}

} // namespace reader_pair
