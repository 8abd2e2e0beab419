/*
 * Opens a WMI notification query for process events in ROOT\CIMV2 inside a multithreaded COM
 * apartment, then hands the enumerator to the shared enumerator loop. The `next` step pulls one
 * event at a time, with a 250 ms timeout, and sorts the result into a timeout, a failure, an empty
 * step or an event. An event's TargetInstance becomes a process event. The `pace` step sleeps the
 * same interval unless a stop is requested. `connected` runs only after the enumerator exists; a
 * loop that kept failing maps to Unavailable, and any other end maps to Ended.
 */
#include "platform/win32/win32_process_events_wmi.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <chrono>

#include "guard/event_enumerator_loop.h"
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_waiter.h"
#include "platform/win32/win32_wmi_process_object.h"

namespace tar {

namespace {

// Serves both as the timeout for each Next call and as the pause given to the loop, so a blocked
// Next delays a stop by at most this long.
constexpr long kNextTimeoutMs = 250;

// Sleeps unless the watcher is asked to stop; false when it was.
bool pauseUnlessStopped(std::chrono::milliseconds time, const std::stop_token& stop) {
    return Win32Waiter{}.waitUnlessStopped(time.count(), stop);
}

// The Win32_Process an event is about; nullptr when the event carries none.
IWbemClassObject* targetInstance(IWbemClassObject* event) {
    VARIANT value;
    VariantInit(&value);
    IWbemClassObject* instance = nullptr;
    if (SUCCEEDED(event->Get(L"TargetInstance", 0, &value, nullptr, nullptr)) &&
        (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) && value.punkVal != nullptr) {
        // QueryInterface adds a reference owned by the caller, so the instance stays valid after
        // VariantClear releases the variant's own reference.
        value.punkVal->QueryInterface(IID_IWbemClassObject, reinterpret_cast<void**>(&instance));
    }
    VariantClear(&value);
    return instance;
}

IEnumWbemClassObject* openEventQuery(const std::string& query) {
    ComRef<IWbemLocator> locator;
    // The locator is created in-process; without it no connection can be made.
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                locator.putVoid())) ||
        locator.get() == nullptr) {
        return nullptr;
    }
    ComRef<IWbemServices> services;
    // Null user and password connect with the calling process's own credentials.
    const HRESULT connected = locator->ConnectServer(Bstr(L"ROOT\\CIMV2").get(), nullptr, nullptr,
                                                     nullptr, 0, nullptr, nullptr, services.put());
    if (FAILED(connected) || services.get() == nullptr) {
        return nullptr;
    }
    // Its result is not checked; the query is attempted either way.
    CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                      RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    IEnumWbemClassObject* enumerator = nullptr;
    // The query is plain ASCII.
    const Bstr text(std::wstring(query.begin(), query.end()));
    // The semi-synchronous flags return the enumerator at once, and Next then reads events one by
    // one.
    const HRESULT executed = services->ExecNotificationQuery(
        Bstr(L"WQL").get(), text.get(), WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY,
        nullptr, &enumerator);
    // Any enumerator left after a failed call is released, so callers only ever see a usable
    // enumerator or nullptr.
    if (FAILED(executed) && enumerator != nullptr) {
        enumerator->Release();
        enumerator = nullptr;
    }
    return enumerator;
}

} // namespace

WmiWatchOutcome runWmiWatch(ProcessEventKind kind, const ProcessEventCallback& callback,
                            const std::function<void()>& connected, std::stop_token stop) {
    // Declared first, so it is destroyed last, after every COM object below has been released.
    const ComApartment apartment(COINIT_MULTITHREADED);
    if (FAILED(apartment.result())) {
        return WmiWatchOutcome::Unavailable;
    }
    // Process-wide and effective only once; a later call fails harmlessly.
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    const ComRef<IEnumWbemClassObject> enumerator(openEventQuery(processEventQuery(kind)));
    if (enumerator.get() == nullptr) {
        return WmiWatchOutcome::Unavailable;
    }
    // Reached only when setup succeeded; the Unavailable returns above skip it.
    connected();

    const auto next = [&]() -> EnumeratorStep {
        ComRef<IWbemClassObject> event;
        ULONG returned = 0;
        const HRESULT result = enumerator->Next(kNextTimeoutMs, 1, event.put(), &returned);
        // WBEM_S_TIMEDOUT is a success code, so it must be tested before FAILED or it would count
        // as an event.
        if (result == WBEM_S_TIMEDOUT) {
            return {EnumeratorStep::TimedOut, {}};
        }
        if (FAILED(result)) {
            return {EnumeratorStep::Failed, {}};
        }
        if (returned == 0 || event.get() == nullptr) {
            return {EnumeratorStep::Empty, {}};
        }
        // An event without a usable TargetInstance is treated as empty rather than as a failure.
        const ComRef<IWbemClassObject> instance(targetInstance(event.get()));
        if (instance.get() == nullptr) {
            return {EnumeratorStep::Empty, {}};
        }
        return {EnumeratorStep::Event, processEventFromWmi(instance.get(), kind)};
    };
    const auto pace = [](std::stop_token token) {
        return pauseUnlessStopped(std::chrono::milliseconds(kNextTimeoutMs), token);
    };
    return runEnumeratorLoop(next, callback, pace, stop) == EnumeratorLoopEnd::KeptFailing
               ? WmiWatchOutcome::Unavailable
               : WmiWatchOutcome::Ended;
}

} // namespace tar
