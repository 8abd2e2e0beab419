#pragma once

#include <cstdint>
#include <functional>

namespace tar {

enum class BackendService { Tessel = 0, AI = 1 };

// The main window's controls as the rest of the program drives them.
class ControlPanel {
  public:
    virtual ~ControlPanel() = default;
    // Recomputes every control from the application state.
    virtual void refreshControls() = 0;
    // Locks the controls for a start or stop sequence; the show-console buttons follow 2 s later.
    virtual void disableControls(bool serviceComingUp) = 0;
    // Disables one show-console button and its menu item (a service stopped unexpectedly).
    virtual void disableBackendButton(BackendService service) = 0;
};

// The controls as the start and stop sequences hold them: from a sequence's lock until its own
// closing refresh, no refresh enables what it locked.
class SequenceControls : public ControlPanel {
  public:
    using Hold = std::uint64_t;
    // Locks the controls as disableControls does and keeps them locked until released.
    virtual Hold holdControls(bool serviceComingUp) = 0;
    // Ends the hold; with `refresh`, the sequence's closing refresh follows at once.
    virtual void releaseControls(Hold hold, bool refresh) = 0;
};

// The start and stop commands: each runs its sequence on a thread of its own.
class ServiceCommands {
  public:
    virtual ~ServiceCommands() = default;
    virtual void startCommand() = 0;
    virtual void stopCommand() = 0;
};

// Switches the guard on after a successful start and off before a stop.
class GuardSwitch {
  public:
    virtual ~GuardSwitch() = default;
    virtual void startGuard() = 0;
    virtual void stopGuard() = 0;
};

// The service start routines the guard restarts a service with. Each starts its run file unless
// the recorded process still runs, records the new process and window, and logs its own lines.
class ServiceStarter {
  public:
    virtual ~ServiceStarter() = default;
    virtual bool startTesselService() = 0;
    virtual bool startAIService() = 0;
};

} // namespace tar

namespace tar {

// Runs work on the interface thread after the messages already queued there.
class InterfaceThread {
  public:
    virtual ~InterfaceThread() = default;
    virtual void post(std::function<void()> work) = 0;
};

// Loads the settings file into the Settings record and applies it (flags, controls, log lines).
class SettingsLoader {
  public:
    virtual ~SettingsLoader() = default;
    virtual bool loadSettings() = 0;
    virtual void applySettings() = 0;
};

} // namespace tar
