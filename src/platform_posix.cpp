#include "platform_shared.h"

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

// Where status lines go. A terminal gets a description of its own that never blocks, so a
// paused terminal (Ctrl+S, a scrolled-back window) holds back the display, never the readings;
// the shell's description of it is left as it was.
struct status_output {
    int fd = STDOUT_FILENO;
    bool terminal = false;
    // Where the terminal could not be opened again (another user's, or held exclusively), the
    // shell's description is made non-blocking for each write alone.
    bool shared = false;
    std::string held;           // what the terminal has not taken yet
    std::size_t line_begun = 0; // the first bytes of held finish a line already partly shown
};
status_output status;

// The terminal's own name opens a new description of it; /proc serves where no name is found.
int open_terminal_again() {
    char name[256];
    int fd = -1;
    if (::ttyname_r(STDOUT_FILENO, name, sizeof name) == 0)
        fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = ::open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd;
}

// Some shared folders' file systems keep no locks: the log is still written there, only a
// second writer goes unnoticed.
bool cannot_lock_here(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// One write that never waits, on a description shared with the shell too.
int write_without_waiting(std::size_t& done) {
    int flags = status.shared ? ::fcntl(status.fd, F_GETFL) : -1;
    if (flags != -1) ::fcntl(status.fd, F_SETFL, flags | O_NONBLOCK);
    int error = write_once(static_cast<os_file>(status.fd), false, 0, status.held.data(),
                           status.held.size(), done);
    if (flags != -1) ::fcntl(status.fd, F_SETFL, flags);
    return error;
}

// Writes what the terminal takes now; the rest waits for the next chance.
int write_held() {
    while (!status.held.empty()) {
        std::size_t done = 0;
        int error = write_without_waiting(done);
        // Once the newest line is begun, all that is left of it must follow before anything else.
        if (done > status.line_begun)
            status.line_begun = status.held.size() - done;
        else
            status.line_begun -= done;
        status.held.erase(0, done);
        if (error == WOULD_BLOCK) return 0;
        if (error == INTERRUPTED_CALL) {
            if (stop_requested()) return WRITE_INTERRUPTED;
            continue;
        }
        if (error != 0) return error;
        if (done == 0) return IO_ERROR;
    }
    return 0;
}

// Waits until fd can take a write or timeout_ms has passed (a negative one: without limit);
// ready is false when it cannot yet. A signal ends the wait early, not ready.
int wait_writable(int fd, int timeout_ms, bool& ready) {
    pollfd watched = {fd, POLLOUT, 0};
    int result = ::poll(&watched, 1, timeout_ms);
    ready = result > 0;
    return result < 0 && errno != EINTR ? errno : 0;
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
    if (stdout_open && ::isatty(STDOUT_FILENO)) {
        int fd = open_terminal_again();
        status = fd >= 0 ? status_output{fd, true, false, {}, 0}
                         : status_output{STDOUT_FILENO, true, true, {}, 0};
    }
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

int wait_readable(socket_handle sock, int timeout_ms, bool& readable) {
    pollfd watched[2] = {{static_cast<int>(sock), POLLIN, 0}, {status.fd, POLLOUT, 0}};
    nfds_t count = status.terminal && !status.held.empty() ? 2 : 1;
    int ready = ::poll(watched, count, timeout_ms);
    readable = ready > 0 && watched[0].revents != 0;
    if (ready < 0 && errno != EINTR) return errno;
    return 0;
}

int show_line(std::string_view line, int wait_ms, bool& shown) {
    shown = false;
    // A stop that came before the write is not left waiting behind a stalled reader.
    if (stop_requested()) return WRITE_INTERRUPTED;
    if (status.terminal) {
        status.held.resize(status.line_begun); // a line never shown is not worth showing late
        status.held += line;
        shown = true;
        return write_held();
    }
    bool ready = false;
    if (int error = wait_writable(status.fd, wait_ms, ready)) return error;
    if (!ready) return stop_requested() ? WRITE_INTERRUPTED : 0;
    shown = true;
    // Room for one line was there: a pipe takes it whole (it is far below PIPE_BUF), a file
    // always does.
    std::size_t written;
    return write_all(static_cast<os_file>(status.fd), false, 0, line.data(), line.size(), written);
}

int show_held_line() {
    // After a stop nothing goes out before the end (a hung-up terminal is a stop too).
    if (stop_requested()) return WRITE_INTERRUPTED;
    return status.terminal ? write_held() : 0;
}

int finish_status_output(int wait_ms) {
    // The newest reading is the terminal's last line if it goes on within wait_ms; nothing else
    // is ever held.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (status.terminal && !status.held.empty() && !stop_insisted()) {
        if (int error = write_held(); error != 0 && error != WRITE_INTERRUPTED) return error;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (status.held.empty() || left.count() <= 0) break;
        bool ready = false;
        if (int error = wait_writable(status.fd, static_cast<int>(left.count()), ready))
            return error;
    }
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

void set_stop_requested(bool requested) { stop_signals = requested ? 1 : 0; }

void show_status_on(os_file file, bool terminal) {
    status = {static_cast<int>(file), terminal, false, {}, 0};
}

// Signals are only noted, and the process ends when main returns: nothing waits for this.
void report_stopped() {}

std::string system_error_text(int code) {
    if (code == WRITE_INTERRUPTED) return "interrupted by the stop";
    if (code == FILE_NOT_REGULAR) return "not a regular file";
    if (code == FILE_LOCKED) return "another tolvex is writing it";
    return std::strerror(code);
}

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
const int WOULD_BLOCK = EAGAIN;

int system_write(os_file file, bool at_offset, std::uint64_t offset, const char* data,
                 std::size_t size, std::size_t& written) {
    int fd = static_cast<int>(file);
    ssize_t done =
        at_offset ? ::pwrite(fd, data, size, static_cast<off_t>(offset)) : ::write(fd, data, size);
    written = done > 0 ? static_cast<std::size_t>(done) : 0;
    return done < 0 ? errno : 0;
}

os_file standard_output() { return STDOUT_FILENO; }

bool address_in_use(int code) { return code == EADDRINUSE; }

std::string file_display_name(const char* name) { return name; }

std::string file_error_text(int code, const char*) { return system_error_text(code); }

void write_error_line(const std::string& text) {
    static bool given_up = false; // a stalled error output: the lines after it wait no more
    const std::string line = text + "\n";
    // Without a stop the message waits as long as it takes (it may be all the user learns of a
    // failure); from a stop on, ERROR_OUTPUT_WAIT at most.
    std::chrono::steady_clock::time_point deadline{};
    std::size_t written = 0;
    while (written < line.size() && !given_up && !stop_insisted()) {
        auto now = std::chrono::steady_clock::now();
        if (stop_requested() && deadline == std::chrono::steady_clock::time_point{})
            deadline = now + ERROR_OUTPUT_WAIT;
        int wait_ms = -1;
        if (stop_requested())
            wait_ms = static_cast<int>(std::max<long long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
        bool ready = false;
        if (wait_writable(STDERR_FILENO, wait_ms, ready) != 0) return;
        if (!ready) {
            given_up = stop_requested() && wait_ms == 0;
            continue;
        }
        ssize_t done = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (done > 0) written += static_cast<std::size_t>(done);
        if (done < 0 && errno != EINTR && errno != EAGAIN) return;
    }
}

// A terminal's title belongs to the shell, and the terminal outlives the program: nothing to do.
void show_activity(const std::string&) {}

void platform_finish() {}

void precise_sleep(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }
