/*
 * Runs work on a detached thread, catching all exceptions so none ends the program.
 */
#include "platform/win32/win32_threads.h"

#include <windows.h>

#include <exception>
#include <thread>

namespace tar {

void Win32Threads::startDetached(std::function<void()> work) {
    // The lambda owns the moved work, so it outlives the caller's frame.
    std::thread([work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& error) {
            OutputDebugStringA(error.what());
        } catch (...) {
            OutputDebugStringA("worker thread ended by an unknown exception");
        }
    }).detach();
}

} // namespace tar
