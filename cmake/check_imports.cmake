# cmake -DOBJDUMP=... -DEXE=.../tolvex.exe -P check_imports.cmake
# Fails unless the exe imports only DLLs that every Windows installation has, so it runs where
# nothing was installed, and from KERNEL32 and WS2_32 only the functions on its list below: a
# new import (say, a library that suspends threads, opens other processes or sets the clock, the
# kind antivirus heuristics watch) is looked at before it is added. The C library (msvcrt) is not
# listed function by function.

cmake_policy(VERSION 3.25)

# Both programs, with what MinGW-w64's start-up code and C++ runtime call. VirtualProtect and
# VirtualQuery are its start-up's (pseudo-relocations), in every exe it links.
set(common_kernel32
    CloseHandle CreateEventW CreateFileA CreateSemaphoreW
    CreateWaitableTimerExW DeleteCriticalSection EnterCriticalSection
    FlushConsoleInputBuffer FormatMessageA FormatMessageW GetConsoleMode GetConsoleProcessList
    GetConsoleTitleW GetCurrentProcess GetCurrentProcessId GetCurrentThread GetCurrentThreadId
    GetFileAttributesW GetFileInformationByHandle GetFullPathNameW GetLastError GetModuleHandleA
    GetModuleHandleW GetProcAddress GetStartupInfoA GetStdHandle GetSystemTimeAsFileTime
    GetTimeZoneInformation InitializeCriticalSection IsDBCSLeadByteEx LeaveCriticalSection
    LoadLibraryW LocalFree MultiByteToWideChar RaiseException ReadConsoleW ReleaseSemaphore
    RtlCaptureContext RtlLookupFunctionEntry RtlUnwindEx RtlVirtualUnwind SetConsoleCtrlHandler
    SetConsoleTitleW SetEvent SetFileInformationByHandle SetLastError SetUnhandledExceptionFilter
    SetWaitableTimer Sleep TlsAlloc TlsFree TlsGetValue TlsSetValue VirtualProtect VirtualQuery
    WaitForSingleObject WideCharToMultiByte WriteConsoleW WriteFile __C_specific_handler)
set(ws2_32 WSACreateEvent WSAEventSelect WSAGetLastError WSAResetEvent WSAStartup bind closesocket
    connect getsockopt htons inet_pton ioctlsocket recv send socket)
# The platform layer both link: status lines and error lines written from threads of their own,
# started and synchronised through the Windows API; messages wrapped to the console's width.
list(APPEND common_kernel32
    CreateThread GetConsoleScreenBufferInfo GetFileType ReadFile ResetEvent
    WaitForMultipleObjects)
set(tolvex_kernel32 ${common_kernel32})
set(tolvex-source_kernel32 ${common_kernel32})

get_filename_component(program "${EXE}" NAME_WE)
if(NOT DEFINED ${program}_kernel32)
    message(FATAL_ERROR "no list of the imports ${program} may have")
endif()
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed: ${result}")
endif()
# The import tables run from their heading to the next one.
string(FIND "${dump}" "The Import Tables" start)
if(start EQUAL -1)
    message(FATAL_ERROR "no imports found in ${EXE}")
endif()
string(SUBSTRING "${dump}" ${start} -1 dump)
string(FIND "${dump}" "\nThe " end)
string(SUBSTRING "${dump}" 0 ${end} dump)
string(REGEX MATCHALL "[^\n]+" lines "${dump}")

set(unexpected "")
foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: ([^ ]+)")
        string(TOLOWER "${CMAKE_MATCH_1}" dll)
        if(NOT dll MATCHES "^(kernel32|msvcrt|ws2_32)\\.dll$")
            message(FATAL_ERROR "${EXE} needs ${dll}, which Windows does not ship")
        endif()
        message(STATUS "imports ${dll}")
    elseif(line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([^ ]+)$")
        set(function "${CMAKE_MATCH_1}")
        if(dll STREQUAL "kernel32.dll" AND NOT function IN_LIST ${program}_kernel32 OR
           dll STREQUAL "ws2_32.dll" AND NOT function IN_LIST ws2_32)
            list(APPEND unexpected "${dll}:${function}")
        endif()
    endif()
endforeach()
if(unexpected)
    list(JOIN unexpected " " unexpected)
    message(FATAL_ERROR "${EXE} imports what ${program} is not known to call: ${unexpected} "
                        "(see cmake/check_imports.cmake)")
endif()
