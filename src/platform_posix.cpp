#include "platform_shared.h"

#ifdef TOLVEX_TESTING
#include "testing.h"
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#if __has_include(<linux/sock_diag.h>) && defined(SO_MEMINFO)
#include <linux/sock_diag.h> // SK_MEMINFO_DROPS
#define TOLVEX_HAS_SOCKET_DROPS 1
#endif

namespace {

// How many stop signals have arrived, counted to two: the second one means "now".
volatile std::sig_atomic_t stop_signals = 0;

extern "C" void note_stop(int) {
    if (stop_signals < 2) stop_signals = stop_signals + 1;
}

// How each standard stream is written without waiting for its reader. A terminal or a pipe gets
// a description of its own that never blocks, so a paused terminal (Ctrl+S) or a stalled
// reader holds back the display, never the readings; the description the shell and other
// programs share keeps its flags.
struct stream_writer {
    int fd = -1;
    bool terminal = false;
    bool socket = false; // sent to with MSG_DONTWAIT, which leaves the description alone
    bool shared = false; // no description of its own: written only when poll says it has room
};
stream_writer writers[2] = {{STDOUT_FILENO}, {STDERR_FILENO}};

// A new description of what fd leads to, opened through its name (a terminal's) or /proc, and
// only if it is the very same terminal or pipe.
int open_again(int fd, const struct stat& there) {
    char name[256];
    int opened = -1;
    if (::isatty(fd) && ::ttyname_r(fd, name, sizeof name) == 0)
        opened = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        opened = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    struct stat again;
    if (opened >= 0 && (::fstat(opened, &again) != 0 || again.st_dev != there.st_dev ||
                        again.st_ino != there.st_ino || again.st_rdev != there.st_rdev)) {
        ::close(opened);
        opened = -1;
    }
    return opened;
}

int open_writer(int fd, stream_writer& writer) {
    writer = {fd};
    struct stat there;
    if (::fstat(fd, &there) != 0) return errno;
    writer.terminal = ::isatty(fd) != 0;
    writer.socket = S_ISSOCK(there.st_mode);
    // A file, /dev/null or a disk takes a write without waiting for anyone.
    if (!writer.terminal && !S_ISFIFO(there.st_mode)) return 0;
    int own = open_again(fd, there);
    if (own >= 0)
        writer.fd = own;
    else
        writer.shared = true; // another user's terminal, a pipe /proc will not open
    return 0;
}

// Some shared folders' file systems keep no locks: the log is still written there, only a
// second writer goes unnoticed.
bool cannot_lock_here(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// A descriptor 0 to 2 that is closed gets the null device, so that the socket or the log,
// which would take the lowest free number, never becomes standard output.
int fill_standard_streams(bool& stdout_open) {
    stdout_open = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) stdout_open = false;
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return errno;
        if (opened != fd) { // cannot happen while 0 to fd - 1 are open, but never write elsewhere
            int error = ::dup2(opened, fd) < 0 ? errno : 0;
            ::close(opened);
            if (error != 0) return error;
        }
    }
    return 0;
}

} // namespace

int platform_start(bool& stdout_open) {
    if (int error = fill_standard_streams(stdout_open)) return error;
    struct sigaction stop = {};
    stop.sa_handler = note_stop;
    sigemptyset(&stop.sa_mask);
    // No SA_RESTART: a stop must end a write to a stalled pipe or paused terminal; every call
    // that can be cut short says what to do then.
    stop.sa_flags = 0;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        if (sigaction(signal_number, &stop, nullptr) != 0) return errno;

    // A closed standard output then fails the write with EPIPE, and the log is still closed.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0) return errno;
    return 0;
}

int streams_open() {
    for (standard_stream stream : {STATUS_STREAM, ERROR_STREAM})
        if (int error = open_writer(writers[stream].fd, writers[stream])) return error;
    return 0;
}

bool stream_is_terminal(standard_stream stream) { return writers[stream].terminal; }

int stream_write(standard_stream stream, const char* data, std::size_t size, std::size_t& written) {
    const stream_writer& writer = writers[stream];
    written = 0;
    if (writer.shared) {
        pollfd watched = {writer.fd, POLLOUT, 0};
        if (::poll(&watched, 1, 0) <= 0) return 0;
    }
    ssize_t done = writer.socket ? ::send(writer.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                 : ::write(writer.fd, data, size);
    if (done >= 0) {
        written = static_cast<std::size_t>(done);
        return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    // A terminal whose window was closed: the run ends as stopped, not failed.
    if (writer.terminal && (errno == EIO || errno == ENXIO)) return OUTPUT_GONE;
    return errno;
}

int stream_late_error(standard_stream) { return 0; }

bool stream_busy(standard_stream) { return false; }

std::string stream_line(standard_stream, std::string_view text) {
    std::string line(text);
    line += LINE_END;
    return line;
}

int wait_for(socket_handle sock, wait_set watched, int timeout_ms, wait_set& ready) {
    pollfd fds[3];
    nfds_t count = 0;
    if (watched.datagram) fds[count++] = {static_cast<int>(sock), POLLIN, 0};
    for (standard_stream stream : {STATUS_STREAM, ERROR_STREAM})
        if (watched.stream[stream]) fds[count++] = {writers[stream].fd, POLLOUT, 0};
    ready = {};
    int result = ::poll(fds, count, timeout_ms);
    if (result < 0) return errno == EINTR ? 0 : errno; // a signal: the caller looks at stops
    nfds_t next = 0;
    if (watched.datagram) ready.datagram = fds[next++].revents != 0;
    // An error or a hang-up counts as ready too: the write then says what happened.
    for (standard_stream stream : {STATUS_STREAM, ERROR_STREAM})
        if (watched.stream[stream]) ready.stream[stream] = fds[next++].revents != 0;
    return 0;
}

int udp_receive(socket_handle sock, unsigned char* buffer, std::size_t capacity, bool& received,
                std::size_t& datagram_size) {
    // MSG_TRUNC reports the datagram's real length even when it is longer than the buffer.
    // MSG_DONTWAIT because a signal restarts a blocked recv, and nothing would end that wait.
    ssize_t size = ::recv(static_cast<int>(sock), buffer, capacity, MSG_TRUNC | MSG_DONTWAIT);
    received = size >= 0;
    if (size >= 0) datagram_size = static_cast<std::size_t>(size);
    if (size < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return errno;
    return 0;
}

int udp_discarded(socket_handle sock, bool& known, std::uint64_t& count) {
    known = false;
#ifdef TOLVEX_HAS_SOCKET_DROPS
    // Only reads the socket's counter: what the socket delivers is not changed.
    std::uint32_t meminfo[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof meminfo;
    if (::getsockopt(static_cast<int>(sock), SOL_SOCKET, SO_MEMINFO, meminfo, &size) != 0)
        return errno;
    if (size < (SK_MEMINFO_DROPS + 1) * sizeof meminfo[0]) return 0;
    known = true;
    count = meminfo[SK_MEMINFO_DROPS];
#else
    (void)sock;
    (void)count;
#endif
    return 0;
}

bool stop_requested() { return stop_signals != 0; }

bool stop_insisted() { return stop_signals >= 2; }

#ifdef TOLVEX_TESTING
void set_stop_requested(bool requested) { stop_signals = requested ? 1 : 0; }

void set_stop_insisted() { stop_signals = 2; }
#endif

// Signals are only noted, and the process ends when main returns: nothing waits for this.
void report_stopped() {}

std::string system_error_text(int code) { return std::strerror(code); }

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

int file_create(const char* path, os_file& file) {
    // A FIFO would block the open until a reader came, a device could do anything: refused
    // before they are opened. A folder is left to fail the open with the system's own words.
    struct stat there;
    if (::stat(path, &there) == 0 && !S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode))
        return FILE_NOT_REGULAR;
    // Not emptied yet: only once the lock says no other tolvex is writing it. O_NONBLOCK in case
    // a FIFO took the name since.
    int fd = ::open(path, O_RDWR | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return errno == ENXIO ? FILE_NOT_REGULAR : errno;
    int error = 0;
    if (::fstat(fd, &there) != 0)
        error = errno;
    else if (!S_ISREG(there.st_mode))
        error = FILE_NOT_REGULAR;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !cannot_lock_here(errno))
        error = errno == EWOULDBLOCK ? FILE_LOCKED : errno;
    else if (::ftruncate(fd, 0) != 0)
        error = errno;
    else if (::fcntl(fd, F_SETFL, 0) != 0) // writes to a regular file wait for the disk
        error = errno;
    if (error != 0) {
        ::close(fd);
        return error;
    }
    file = static_cast<os_file>(fd);
    return 0;
}

int file_read_at(os_file file, std::uint64_t offset, char* data, std::size_t size,
                 std::size_t& got) {
    ssize_t done = ::pread(static_cast<int>(file), data, size, static_cast<off_t>(offset));
    got = done > 0 ? static_cast<std::size_t>(done) : 0;
    return done < 0 ? errno : 0;
}

int file_truncate(os_file file, std::uint64_t size) {
    return ::ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int file_close(os_file file) { return ::close(static_cast<int>(file)) == 0 ? 0 : errno; }

int file_status_of(os_file file, file_status& result) {
    struct stat there;
    if (::fstat(static_cast<int>(file), &there) != 0) return errno;
    result.identity = {static_cast<std::uint64_t>(there.st_dev),
                       static_cast<std::uint64_t>(there.st_ino)};
    result.size = static_cast<std::uint64_t>(there.st_size);
    result.links = static_cast<std::uint64_t>(there.st_nlink);
    return 0;
}

int path_identity(const char* path, bool& exists, file_identity& identity) {
    struct stat status;
    exists = ::stat(path, &status) == 0;
    if (!exists) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    identity = {static_cast<std::uint64_t>(status.st_dev),
                static_cast<std::uint64_t>(status.st_ino)};
    return 0;
}

const int INTERRUPTED_CALL = EINTR;
const int IO_ERROR = EIO;

int system_write(os_file file, bool at_offset, std::uint64_t offset, const char* data,
                 std::size_t size, std::size_t& written) {
    int fd = static_cast<int>(file);
    ssize_t done =
        at_offset ? ::pwrite(fd, data, size, static_cast<off_t>(offset)) : ::write(fd, data, size);
    written = done > 0 ? static_cast<std::size_t>(done) : 0;
    return done < 0 ? errno : 0;
}

bool address_in_use(int code) { return code == EADDRINUSE; }

std::string file_display_name(const char* name) { return name; }

std::string file_error_text(int code, const char*) { return error_text(code); }

// A terminal's title belongs to the shell, and the terminal outlives the program: nothing to do.
void show_activity(const std::string&) {}

void platform_finish() {}
