/*
 * Sends datagrams over a UDP socket tied to one peer, and sleeps precisely enough to pace them. A
 * caller opens the socket once, passes the handle to each send, and can give a failed send's code
 * to nobody_listening to tell an absent listener from other failures. The socket calls return 0 or
 * an error code. Only the Windows sleep keeps anything between calls: its timer and the winmm.dll
 * functions, held in statics.
 */
#include "platform_sender.h"

#include "socket_system.h" // Winsock 2, before windows.h

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#else
#include <thread>
#endif

int udp_open(socket_handle& sock_out, const char* ip, std::uint16_t port) {
    sockaddr_in address;
    if (!ipv4_address(ip, port, address)) return BAD_ADDRESS;
    native_socket sock;
    if (int error = udp_socket(sock)) return error;
    // Connecting a UDP socket sends nothing; it fixes the peer, so udp_send needs no address.
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = last_socket_error();
        close_socket(sock);
        return error;
    }
    sock_out = static_cast<socket_handle>(sock);
    return 0;
}

int udp_send(socket_handle sock, const unsigned char* data, std::size_t size) {
    auto sent = ::send(static_cast<native_socket>(sock), reinterpret_cast<const char*>(data),
                       static_cast<send_length>(size), 0);
    return sent < 0 ? last_socket_error() : 0;
}

bool nobody_listening(int code) {
#ifdef _WIN32
    return code == WSAECONNREFUSED || code == WSAECONNRESET;
#else
    return code == ECONNREFUSED;
#endif
}

#ifdef _WIN32
void precise_sleep(std::chrono::nanoseconds duration) {
    if (duration <= std::chrono::nanoseconds(0)) return;
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION = 0x2;
#endif
    // Windows 10 (1803) and newer: a timer that is not bound to the system tick.
    static HANDLE timer = CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer != nullptr) {
        LARGE_INTEGER due; // relative, in 100 ns units
        // Negative means counted from now: 20 ms is 20,000,000 ns, so -200,000. Under 100 ns the
        // division gives 0, hence the floor of 1.
        due.QuadPart = -std::max<LONGLONG>(1, duration.count() / 100);
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
            return;
    }
    // Older systems: a 1 ms tick while this sleep lasts, from winmm.dll if it is there (looked up
    // here, so the programs import no more than the system's core DLLs).
    using period_call = UINT(WINAPI*)(UINT);
    static HMODULE winmm = LoadLibraryW(L"winmm.dll");
    static auto begin_period = winmm == nullptr
                                   ? nullptr
                                   : reinterpret_cast<period_call>(reinterpret_cast<void (*)()>(
                                         GetProcAddress(winmm, "timeBeginPeriod")));
    static auto end_period = winmm == nullptr
                                 ? nullptr
                                 : reinterpret_cast<period_call>(reinterpret_cast<void (*)()>(
                                       GetProcAddress(winmm, "timeEndPeriod")));
    if (begin_period != nullptr) begin_period(1);
    // Rounded up so that the sleep is not cut short: 1.2 ms becomes 2, and 0.3 ms becomes 1 rather
    // than Sleep(0), which only yields.
    Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(duration).count()));
    if (end_period != nullptr) end_period(1);
}
#else
void precise_sleep(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }
#endif
