/*
 * Simulates a desktop's top-level windows for tests. The windows live in a vector kept in Z order
 * from front to back, each tagged with its process and an optional owner window. A separate map
 * links a service process to a console window that reports a different host process. All queries
 * read this state under one mutex. Show and hide change visibility at once, and they, along with
 * focus, key and close requests, also write a text line to the optional journal.
 */
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "fakes/call_journal.h"
#include "platform/window_system.h"

namespace tar::test {

// Imaginary top-level windows in Z order (front first), each owned by a process and optionally
// by another window. Posted keys and close requests go to the journal
// ("key-down 0x59 -> 0x10 lParam 0x00150001", "close 0x10"); showing and hiding change the
// window's visibility.
class FakeWindowSystem : public WindowSystem {
  public:
    struct Window {
        WindowHandle handle = 0;
        ProcessId pid = 0;
        bool visible = true;
        WindowHandle owner = 0;
    };

    explicit FakeWindowSystem(CallJournal* journal = nullptr) : journal_(journal) {}

    // --- test controls --------------------------------------------------------------------
    // Scan codes of a US keyboard for the keys the program types.
    std::map<unsigned, unsigned> scanCodes{{0x59, 0x15}, {0x0D, 0x1C}, {0x43, 0x2E}};

    // Adds a window at the back of the Z order (or at the front).
    void add(Window window, bool atFront = false) {
        std::lock_guard lock(mutex_);
        // Inserting at begin() makes the window the first one topLevelWindows reports. Duplicate
        // handles are not rejected; lookups then find the front-most one.
        windows_.insert(atFront ? windows_.begin() : windows_.end(), window);
    }
    void remove(WindowHandle handle) {
        std::lock_guard lock(mutex_);
        std::erase_if(windows_, [&](const Window& w) { return w.handle == handle; });
        // Any console mapping to this handle goes too, so consoleWindowOf returns 0 for that
        // service afterwards.
        std::erase_if(consoles_, [&](const auto& entry) { return entry.second == handle; });
    }
    // A console window that reports its host's process, found only through the console.
    void addConsoleOfHost(ProcessId service, WindowHandle handle, ProcessId host,
                          bool visible = true) {
        // add takes the lock by itself, so the console mapping is set under a second lock. In
        // between, the window is already listed but not yet found as a console.
        add({handle, host, visible, 0});
        std::lock_guard lock(mutex_);
        consoles_[service] = handle;
    }
    bool visible(WindowHandle handle) {
        std::lock_guard lock(mutex_);
        const Window* w = findLocked(handle);
        return w != nullptr && w->visible;
    }

    // --- WindowSystem ---------------------------------------------------------------------
    std::vector<WindowRecord> topLevelWindows() override {
        std::lock_guard lock(mutex_);
        std::vector<WindowRecord> records;
        for (const Window& w : windows_) {
            records.push_back({w.handle, w.pid});
        }
        return records;
    }
    WindowHandle rootOwner(WindowHandle window) override {
        std::lock_guard lock(mutex_);
        const Window* w = findLocked(window);
        // Follows owner links to the top. If an owner handle is not listed, it stops at the last
        // window found. Example: 0x30 owned by 0x20 owned by 0x10 yields 0x10; with 0x20 absent it
        // yields 0x30.
        while (w != nullptr && w->owner != 0) {
            const Window* owner = findLocked(w->owner);
            if (owner == nullptr) {
                break;
            }
            w = owner;
        }
        return w == nullptr ? 0 : w->handle;
    }
    WindowHandle consoleWindowOf(ProcessId pid) override {
        std::lock_guard lock(mutex_);
        auto it = consoles_.find(pid);
        return it == consoles_.end() ? 0 : it->second;
    }
    bool isWindow(WindowHandle window) override {
        std::lock_guard lock(mutex_);
        return findLocked(window) != nullptr;
    }
    bool isVisible(WindowHandle window) override { return visible(window); }
    void showAsync(WindowHandle window, bool show) override {
        // The journal line is written before the lookup, so it appears even for a handle that is
        // not listed.
        note((show ? "show " : "hide ") + hex(window));
        std::lock_guard lock(mutex_);
        if (Window* w = findLocked(window)) {
            w->visible = show;
        }
    }
    void bringToFront(WindowHandle window) override { note("front " + hex(window)); }
    unsigned scanCode(unsigned virtualKey) override {
        // A key not in the table gets scan code 0.
        auto it = scanCodes.find(virtualKey);
        return it == scanCodes.end() ? 0 : it->second;
    }
    void postKey(WindowHandle window, bool down, unsigned virtualKey,
                 std::uint32_t lParam) override {
        // The lParam is padded to eight digits: 0x150001 becomes "0x00150001".
        note(std::string(down ? "key-down " : "key-up ") + hex(virtualKey) + " -> " + hex(window) +
             " lParam " + hex(lParam, 8));
    }
    void postClose(WindowHandle window) override { note("close " + hex(window)); }

    static std::string hex(std::uint64_t value, int width = 0) {
        std::ostringstream out;
        out << "0x" << std::hex;
        // The width applies only to the digits, since "0x" is already written. A width of 0 means
        // no padding, so hex(16) gives "0x10".
        out.width(width);
        out.fill('0');
        out << value;
        return out.str();
    }

  private:
    // The caller must hold mutex_. The pointer is valid only until the vector next changes.
    Window* findLocked(WindowHandle handle) {
        auto it = std::find_if(windows_.begin(), windows_.end(),
                               [&](const Window& w) { return w.handle == handle; });
        return it == windows_.end() ? nullptr : &*it;
    }
    void note(std::string entry) {
        if (journal_ != nullptr) {
            journal_->add(std::move(entry));
        }
    }

    CallJournal* journal_;
    std::mutex mutex_;
    std::vector<Window> windows_;
    std::map<ProcessId, WindowHandle> consoles_;
};

} // namespace tar::test
