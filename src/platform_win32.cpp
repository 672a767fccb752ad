#include "platform.h"

// Winsock 2 before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace {

// How long a console close, log-off or shut-down waits for the log to be closed. Windows ends
// the process about 5 seconds after a close event regardless.
constexpr DWORD CLOSE_GRACE_MS = 4500;

std::atomic<bool> stop_flag{false};
HANDLE finished_event = nullptr; // set once the log is closed
HANDLE main_thread = nullptr;    // the one that waits, receives and writes

// Runs on a thread of its own that Windows starts for each console event.
BOOL WINAPI on_console_event(DWORD event) {
    stop_flag = true;
    // A write held up by a paused console or a stalled pipe would hold the stop: cut it short.
    CancelSynchronousIo(main_thread);
    // Returning from these ends the process at once, so hold it until the log is safe.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(finished_event, CLOSE_GRACE_MS);
    return TRUE;
}

bool ipv4_address(const char* ip, std::uint16_t port, sockaddr_in& address) {
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return inet_pton(AF_INET, ip, &address.sin_addr) == 1;
}

bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

} // namespace

int platform_start(bool& stdout_open) {
    // Sockets are no descriptors here, so nothing can take standard output's place.
    stdout_open = valid(GetStdHandle(STD_OUTPUT_HANDLE));
    WSADATA version;
    if (int error = WSAStartup(MAKEWORD(2, 2), &version)) return error;
    finished_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (finished_event == nullptr) return static_cast<int>(GetLastError());
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread,
                         0, FALSE, DUPLICATE_SAME_ACCESS))
        return static_cast<int>(GetLastError());
    if (!SetConsoleCtrlHandler(on_console_event, TRUE)) return static_cast<int>(GetLastError());
    return 0;
}

int udp_bind(const char* ip, std::uint16_t port, socket_handle& sock_out) {
    sockaddr_in address;
    if (!ipv4_address(ip, port, address)) return WSAEINVAL;

    SOCKET sock = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (sock == INVALID_SOCKET) return WSAGetLastError();
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = WSAGetLastError();
        closesocket(sock);
        return error;
    }
    sock_out = static_cast<socket_handle>(sock);
    return 0;
}

int udp_open(socket_handle& sock_out) {
    SOCKET sock = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (sock == INVALID_SOCKET) return WSAGetLastError();
    sock_out = static_cast<socket_handle>(sock);
    return 0;
}

int udp_send(socket_handle sock, const char* ip, std::uint16_t port, const unsigned char* data,
             std::size_t size) {
    sockaddr_in address;
    if (!ipv4_address(ip, port, address)) return WSAEINVAL;
    int sent = ::sendto(static_cast<SOCKET>(sock), reinterpret_cast<const char*>(data),
                        static_cast<int>(size), 0, reinterpret_cast<const sockaddr*>(&address),
                        sizeof address);
    return sent == SOCKET_ERROR ? WSAGetLastError() : 0;
}

int wait_readable(socket_handle sock, int timeout_ms, bool& readable) {
    fd_set watched;
    FD_ZERO(&watched);
    FD_SET(static_cast<SOCKET>(sock), &watched);
    timeval timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    int ready = ::select(0, &watched, nullptr, nullptr, &timeout);
    readable = ready > 0;
    // The console handler may cut the wait short too: a stop, not a failure.
    return ready == SOCKET_ERROR && !stop_requested() ? WSAGetLastError() : 0;
}

int udp_receive(socket_handle sock, unsigned char* buffer, std::size_t capacity, bool& received,
                std::size_t& datagram_size) {
    int size = ::recv(static_cast<SOCKET>(sock), reinterpret_cast<char*>(buffer),
                      static_cast<int>(capacity), 0);
    received = true;
    if (size != SOCKET_ERROR) {
        datagram_size = static_cast<std::size_t>(size);
        return 0;
    }
    int error = WSAGetLastError();
    // Windows fails the receive of a datagram longer than the buffer instead of reporting its
    // length; it is still one datagram of the wrong size, taken off the queue.
    if (error == WSAEMSGSIZE) {
        datagram_size = capacity + 1;
        return 0;
    }
    received = false;
    return error == WSAEWOULDBLOCK ? 0 : error;
}

int udp_discarded(socket_handle, bool& known, std::uint64_t&) {
    known = false; // Winsock keeps no count of what it discarded
    return 0;
}

bool stop_requested() { return stop_flag; }

void set_stop_requested(bool requested) { stop_flag = requested; }

void report_stopped() {
    if (finished_event != nullptr) SetEvent(finished_event);
}

std::string system_error_text(int code) {
    if (code == WRITE_INTERRUPTED) return "interrupted by the stop";
    char text[512];
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                       sizeof text, nullptr);
    // The system's sentences end in a full stop and CRLF; the message line adds its own end.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        --length;
    if (length > 0) return std::string(text, length);
    // Some systems (Wine among them) carry no text for Winsock's codes: Windows' own words for
    // those a UDP endpoint can meet.
    struct known {
        int code;
        const char* text;
    };
    static constexpr known WINSOCK_TEXTS[] = {
        {WSAEACCES, "An attempt was made to access a socket in a way forbidden by its access "
                    "permissions"},
        {WSAEADDRINUSE, "Only one usage of each socket address (protocol/network address/port) "
                        "is normally permitted"},
        {WSAEADDRNOTAVAIL, "The requested address is not valid in its context"},
        {WSAEAFNOSUPPORT, "An address incompatible with the requested protocol was used"},
        {WSAEINVAL, "An invalid argument was supplied"},
        {WSAEMFILE, "Too many open sockets"},
        {WSAENETDOWN, "A socket operation encountered a dead network"},
        {WSAENOBUFS, "An operation on a socket could not be performed because the system lacked "
                     "sufficient buffer space or because a queue was full"},
        {WSANOTINITIALISED, "Either the application has not called WSAStartup, or WSAStartup "
                            "failed"},
    };
    for (const known& entry : WINSOCK_TEXTS)
        if (entry.code == code) return entry.text;
    return "Windows error " + std::to_string(code);
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

int file_create(const char* path, os_file& file) {
    // Others may read the log while it is written (a viewer following it), but not write,
    // delete or rename it: no FILE_SHARE_DELETE.
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!valid(handle)) return static_cast<int>(GetLastError());
    file = reinterpret_cast<os_file>(handle);
    return 0;
}

int file_truncate(os_file file, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(reinterpret_cast<HANDLE>(file), FileEndOfFileInfo, &end,
                                    sizeof end))
        return static_cast<int>(GetLastError());
    return 0;
}

int file_close(os_file file) {
    return CloseHandle(reinterpret_cast<HANDLE>(file)) ? 0 : static_cast<int>(GetLastError());
}

int file_identity_of(os_file file, file_identity& identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file), &information))
        return static_cast<int>(GetLastError());
    identity = {information.dwVolumeSerialNumber,
                std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    return 0;
}

int path_identity(const char* path, bool& exists, file_identity& identity) {
    // No access asked for, only the file's identity: opens even what others hold open.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    exists = valid(handle);
    if (!exists) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? 0
                   : static_cast<int>(error);
    }
    int error = file_identity_of(reinterpret_cast<os_file>(handle), identity);
    CloseHandle(handle);
    return error;
}

const int INTERRUPTED_CALL = ERROR_OPERATION_ABORTED;
const int IO_ERROR = ERROR_WRITE_FAULT;

int system_write(os_file file, bool at_offset, std::uint64_t offset, const char* data,
                 std::size_t size, std::size_t& written) {
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    BOOL ok = WriteFile(reinterpret_cast<HANDLE>(file), data,
                        static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &done,
                        at_offset ? &where : nullptr);
    written = done;
    return ok ? 0 : static_cast<int>(GetLastError());
}

os_file standard_output() { return reinterpret_cast<os_file>(GetStdHandle(STD_OUTPUT_HANDLE)); }
